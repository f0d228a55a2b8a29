#include "gui/EditorFactory.h"
#include "plugin/PluginProcessor.h"

// The processor the framework's format wrappers (VST3, the app) make, with its panel; our LV2
// wrapper has its own (lv2/).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Kestrin::installPanel();
    return new KestrinAudioProcessor();
}
