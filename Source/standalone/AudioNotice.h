#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrin
{
// A strip above the panel that says what stands between the app and sound (no audio device,
// or the input muted) and opens the audio settings, where that is put right.
class AudioNotice : public juce::Component
{
public:
    static constexpr int height = 30;

    AudioNotice();

    void setMessage (const juce::String& text);
    juce::String getMessage() const { return message.getText(); }

    // Called by the strip's button.
    std::function<void()> onOpenSettings;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label message;
    juce::TextButton settingsButton { "Audio Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNotice)
};
} // namespace Kestrin
