#include "EditorFactory.h"

#include "PluginEditor.h"

// The processor's panel is made on the panel's side, so that the processor, and every program
// that uses it without a display, includes and links nothing of it.
void Kestrin::installPanel() noexcept
{
    KestrinAudioProcessor::setPanelFactory ([] (KestrinAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                            { return new KestrinAudioProcessorEditor (processor); });
}
