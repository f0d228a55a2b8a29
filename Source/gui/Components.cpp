/*
 * Draws three panel controls. RotaryKnob pairs a slider with a caption label; mouse and drag
 * callbacks set its hovered and dragging flags, and every change goes through refreshCaption,
 * which picks the caption or the formatted value. PanelButton changes its text colour only when
 * its owner calls setActive. LevelMeter keeps one decaying level per channel, and both setLevels
 * and paint turn levels into lit segments through litSegments.
 */
#include "Components.h"

#include "plugin/ParameterText.h"

#include <cmath>

namespace Kestrin
{
//==============================================================================
RotaryKnob::RotaryKnob (const juce::String& captionText, bool isSmallKnob) : isSmall (isSmallKnob), caption (captionText)
{
    setName (captionText);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider is cached as an image, so it is redrawn only when it changes.
    slider.setBufferedToImage (true);
    addAndMakeVisible (slider);

    label.setText (captionText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (Fonts::getFont (isSmall ? 12.0f : 14.0f));
    label.setColour (juce::Label::textColourId, Colors::textDim);
    addAndMakeVisible (label);

    // The caption area counts as part of the knob for the value readout.
    label.setInterceptsMouseClicks (false, false);
    // With this listener, mouseEnter and mouseExit fire as the pointer crosses the slider; the
    // destructor removes it again.
    slider.addMouseListener (this, false);
    slider.onDragStart = [this]
    {
        dragging = true;
        refreshCaption();
    };
    slider.onDragEnd = [this]
    {
        dragging = false;
        refreshCaption();
    };
    // Refreshing on every value change keeps the readout current during a drag and when the value
    // is set elsewhere while the pointer is over the knob.
    slider.onValueChange = [this] { refreshCaption(); };
}

RotaryKnob::~RotaryKnob()
{
    slider.removeMouseListener (this);
}

void RotaryKnob::setValueUnit (const juce::String& newUnit)
{
    unit = newUnit;
    refreshCaption();
}

void RotaryKnob::resized()
{
    // The strip is 16 or 20 pixels but never taller than the component; the slider gets the rest,
    // which may be zero height.
    const auto strip = juce::jmin (isSmall ? 16 : 20, getHeight());
    label.setBounds (0, 0, getWidth(), strip);
    slider.setBounds (0, strip, getWidth(), getHeight() - strip);
}

void RotaryKnob::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    refreshCaption();
}

void RotaryKnob::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    refreshCaption();
}

void RotaryKnob::refreshCaption()
{
    const auto showValue = hovered || dragging;
    // The unit is empty until setValueUnit is called.
    label.setText (showValue ? ParameterText::format (slider.getValue(), unit) : caption, juce::dontSendNotification);
}

//==============================================================================
PanelButton::PanelButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    setClickingTogglesState (false);
    setColour (juce::TextButton::buttonColourId, Colors::panelDark);
    setColour (juce::TextButton::textColourOffId, Colors::textDim);
}

PanelButton::~PanelButton() = default;

void PanelButton::setActive (bool shouldBeActive)
{
    // An unchanged state returns early, so no repaint is made.
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    setColour (juce::TextButton::textColourOffId, active ? Colors::accent : Colors::textDim);
    repaint();
}

//==============================================================================
LevelMeter::LevelMeter (const juce::String& title) : label (title)
{
    setName (title);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setLevels (float left, float right)
{
    // A peak shows at once, then falls by 0.85 per call.
    constexpr float decay = 0.85f;
    // Segment counts before and after are compared so that decay alone repaints only when a
    // boundary is crossed: a level of 1.0 lights 10 segments and stays at 10 through 0.85, 0.72
    // and 0.61; the fourth call, 0.52, drops to 9 and repaints.
    const auto before = std::pair { litSegments (levelLeft), litSegments (levelRight) };
    levelLeft = juce::jmax (left, levelLeft * decay);
    levelRight = juce::jmax (right, levelRight * decay);

    if (std::pair { litSegments (levelLeft), litSegments (levelRight) } != before)
        repaint();
}

int LevelMeter::litSegments (float level)
{
    constexpr int segments = 12;
    constexpr float floorDb = -60.0f;
    constexpr float rangeDb = 66.0f; // -60 dB to +6 dB

    // Levels are raised to at least 1e-6 (-120 dB) before the logarithm, so zero or negative input
    // stays finite and clamps to no segments. For example, 0.5 is about -6 dB: (54 / 66) × 12 =
    // 9.8, so 9 segments; +6 dB or above lights all 12.
    const auto db = 20.0f * std::log10 (juce::jmax (level, 1.0e-6f));
    const auto normalised = juce::jlimit (0.0f, 1.0f, (db - floorDb) / rangeDb);
    // The cast truncates, so each of the 5.5 dB segments lights only once the level reaches its
    // lower edge.
    return (int) (normalised * (float) segments);
}

void LevelMeter::paint (juce::Graphics& g)
{
    g.setColour (Colors::textDim);
    g.setFont (Fonts::getFont (12.0f));

    auto bounds = getLocalBounds();
    g.drawText (label, bounds.removeFromTop (15).toFloat(), juce::Justification::centred, true);
    bounds.removeFromTop (2);

    const auto box = bounds.toFloat();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 2.0f);
    g.setColour (Colors::metalDark.darker (0.4f));
    g.drawRoundedRectangle (box.reduced (1.5f), 3.0f, 1.0f);

    constexpr int channelGap = 6;
    auto inner = bounds.reduced (4);
    // An odd pixel left after halving stays unused at the right.
    const auto channelWidth = (inner.getWidth() - channelGap) / 2;
    const auto left = inner.removeFromLeft (channelWidth);
    inner.removeFromLeft (channelGap);
    const auto right = inner.removeFromLeft (channelWidth);

    drawChannel (g, left, levelLeft, "L");
    drawChannel (g, right, levelRight, "R");
}

void LevelMeter::drawChannel (juce::Graphics& g, juce::Rectangle<int> area, float level, const char* label)
{
    constexpr int segments = 12;
    constexpr float gap = 1.5f;
    constexpr int letterStrip = 10;

    g.setColour (juce::Colour (0xff222222));
    g.fillRoundedRectangle (area.toFloat(), 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 2.0f, 1.0f);

    const auto lit = litSegments (level);

    auto region = area.reduced (2);
    region.removeFromBottom (letterStrip);
    const auto segmentRegion = region.toFloat();
    // Twelve segment heights plus eleven gaps fill the region; segment i is placed from the
    // bottom, so i = 0 is the lowest.
    const auto segmentHeight = (segmentRegion.getHeight() - gap * (float) (segments - 1)) / (float) segments;
    const auto pitch = segmentHeight + gap;

    for (int i = 0; i < segments; ++i)
    {
        const juce::Rectangle<float> segment (segmentRegion.getX(), segmentRegion.getBottom() - (float) (i + 1) * pitch + gap,
                                              segmentRegion.getWidth(), segmentHeight);

        if (i < lit)
        {
            // Colour follows position, not level: with t = i / 12, segments 0 to 5 are green, 6 to
            // 8 yellow, 9 and 10 orange and 11 red.
            const auto t = (float) i / (float) segments;
            const auto colour = t < 0.5f    ? juce::Colours::limegreen
                                : t < 0.7f  ? juce::Colours::yellow
                                : t < 0.85f ? juce::Colours::orange
                                            : juce::Colours::red;

            // A faint copy half a pixel larger goes down first, giving a lit segment a glow.
            g.setColour (colour.withAlpha ((juce::uint8) 0x33));
            g.fillRoundedRectangle (segment.expanded (0.5f), 0.5f);
            g.setColour (colour);
            g.fillRoundedRectangle (segment, 0.5f);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
            g.fillRoundedRectangle (segment, 0.5f);
        }
    }

    g.setColour (Colors::textDim);
    g.setFont (Fonts::getFont (12.0f).withHeight (8.0f));
    // area is a copy, so removing the letter strip here leaves the caller's rectangle unchanged.
    g.drawText (label, area.removeFromBottom (letterStrip), juce::Justification::centred, true);
}
} // namespace Kestrin
