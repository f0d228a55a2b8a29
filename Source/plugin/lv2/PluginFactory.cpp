#include "ProcessorHandOver.h"
#include "plugin/PluginProcessor.h"

// The LV2 wrapper's processor, handed over to our entry point, which reports its values.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrinAudioProcessor();
    Kestrin::ProcessorHandOver::offer (*processor);
    return processor;
}
