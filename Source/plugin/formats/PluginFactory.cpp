#include "PluginProcessor.h"

// The processor a format's wrapper makes; each format target has its own (LV2's is in lv2/).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrinAudioProcessor();
}
