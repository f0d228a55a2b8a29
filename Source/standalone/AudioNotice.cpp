/*
 * Draws a dark accent strip with a one-pixel accent line along its bottom edge, a message on the
 * left and a fixed-width settings button on the right, which calls onOpenSettings only when it is
 * set.
 */
#include "AudioNotice.h"

#include "gui/KestrinTheme.h"

namespace Kestrin
{
AudioNotice::AudioNotice()
{
    setOpaque (true);
    message.setColour (juce::Label::textColourId, Colors::textBright);
    // Long messages are squeezed down to 70% width before the label cuts them short.
    message.setMinimumHorizontalScale (0.7f);
    settingsButton.onClick = [this]
    {
        if (onOpenSettings != nullptr)
            onOpenSettings();
    };

    addAndMakeVisible (message);
    addAndMakeVisible (settingsButton);
}

void AudioNotice::setMessage (const juce::String& text)
{
    message.setText (text, juce::dontSendNotification);
}

void AudioNotice::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (Colors::accent.darker (0.8f));
    g.fillRect (area);
    g.setColour (Colors::accent);
    g.fillRect (area.removeFromBottom (1));
}

void AudioNotice::resized()
{
    auto area = getLocalBounds().reduced (6, 4);
    settingsButton.setBounds (area.removeFromRight (130));
    area.removeFromRight (6);
    message.setBounds (area);
}
} // namespace Kestrin
