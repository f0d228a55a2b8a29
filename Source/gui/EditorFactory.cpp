#include "PluginEditor.h"

// The processor's panel is made on the panel's side, so that the processor (and everything
// that links it without a display) knows nothing of the panel.
juce::AudioProcessorEditor* KestrinAudioProcessor::createEditor()
{
    return new KestrinAudioProcessorEditor (*this);
}
