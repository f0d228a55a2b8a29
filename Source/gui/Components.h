#pragma once

#include "KestrinTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrin
{
/** A caption above a rotary slider. While the knob is hovered or dragged, the caption shows
    the slider's value with its unit instead, and returns to the caption afterwards. */
class RotaryKnob : public juce::Component
{
public:
    RotaryKnob (const juce::String& captionText, bool isSmallKnob);
    ~RotaryKnob() override;

    juce::Slider& getSlider() noexcept { return slider; }

    /** The unit the value readout appends, e.g. "%", "dB" or "Hz". */
    void setValueUnit (const juce::String& newUnit);

    /** What the caption strip shows at the moment: the caption, or the value readout. */
    juce::String getCaptionText() const { return label.getText(); }

    void resized() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void refreshCaption();

    juce::Slider slider;
    juce::Label label;
    bool isSmall = false;

    juce::String caption;
    juce::String unit;
    bool hovered = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotaryKnob)
};

/** A text button whose highlight is set by its owner, never by clicking. */
class TypeButton : public juce::TextButton
{
public:
    explicit TypeButton (const juce::String& buttonText);
    ~TypeButton() override;

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

private:
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypeButton)
};

/** A titled left/right segmented peak meter, -60 to +6 dB, that decays on its own. */
class LevelMeter : public juce::Component,
                   public juce::Timer
{
public:
    explicit LevelMeter (const juce::String& title);
    ~LevelMeter() override;

    /** Feeds the newest peaks (linear gain); a lower value only pulls the display down by decay. */
    void setLevels (float left, float right);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static void drawChannel (juce::Graphics& g, juce::Rectangle<int> area, float level, const char* label);

private:
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace Kestrin
