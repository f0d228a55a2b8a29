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

/** Every button of the panel: a text button whose highlight is set by its owner, never by clicking. */
class PanelButton : public juce::TextButton
{
public:
    explicit PanelButton (const juce::String& buttonText);
    ~PanelButton() override;

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

private:
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};

/** A titled left/right segmented peak meter, -60 to +6 dB, that decays as it is fed; it repaints
    only when a segment lights or goes out. */
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (const juce::String& title);
    ~LevelMeter() override;

    /** Feeds the newest peaks (linear gain); a lower value only pulls the display down by decay. */
    void setLevels (float left, float right);

    void paint (juce::Graphics&) override;

    static void drawChannel (juce::Graphics& g, juce::Rectangle<int> area, float level, const char* label);

    /** How many of the twelve segments a level lights. */
    static int litSegments (float level);

    /** True when no segment is lit. */
    bool isDark() const noexcept { return litSegments (levelLeft) == 0 && litSegments (levelRight) == 0; }

private:
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace Kestrin
