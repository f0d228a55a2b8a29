#pragma once

#include "KestrinTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrin
{
/** The panel's drawing: large knobs, text buttons and labels, and the default colours of the
    framework's other widgets. */
class KestrinLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KestrinLookAndFeel();
    ~KestrinLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    juce::Font getPopupMenuFont() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinLookAndFeel)
};

/** The small knobs: a black cap with a ring of glowing ticks, a dot and MIN/MAX marks. */
class SmallKnobLookAndFeel : public KestrinLookAndFeel
{
public:
    SmallKnobLookAndFeel() = default;
    ~SmallKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallKnobLookAndFeel)
};
} // namespace Kestrin
