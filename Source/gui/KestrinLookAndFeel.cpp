/*
 * Paints the panel's look: default colours for labels, menus, dialogs and buttons, and button
 * faces that look pressed for an active PanelButton. It also draws two rotary knobs. The large one
 * is built from the outside in: glow rings, a value arc, a tick scale, a drop shadow, a knurled
 * rim, an image insert and a pointer dot. The small one draws an image cap, a tick ring lit up to
 * the value, a glowing dot and MIN and MAX labels. Each falls back to a flat disc when its
 * embedded image is not valid.
 */
#include "KestrinLookAndFeel.h"

#include "Components.h"

#include <BinaryData.h>

namespace Kestrin
{
namespace
{
// Angles run clockwise from 12 o'clock, as the slider's rotary angles do.
juce::Point<float> pointOnCircle (float cx, float cy, float angle, float distance)
{
    // Because y grows downward, angle pi/2 at distance 10 from (50, 50) gives (60, 50), the point
    // to the right.
    return { cx + distance * std::sin (angle), cy - distance * std::cos (angle) };
}

juce::Rectangle<float> circle (float cx, float cy, float radius)
{
    // The square around a circle, the form that drawEllipse and fillEllipse take.
    return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
}

juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    // The arc is stroked with rounded ends.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Draws the image into the circle, clipped to it; false when the image is not usable.
bool drawImageInCircle (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> bounds)
{
    if (! image.isValid())
        return false;

    // The saved state restores the clip and opacity when this returns, so the circular clip does
    // not reach later drawing.
    const juce::Graphics::ScopedSaveState savedState (g);
    juce::Path clip;
    clip.addEllipse (bounds);
    g.reduceClipRegion (clip);
    g.setOpacity (1.0f);
    // The image is scaled to fit the circle's bounds, keeping its aspect ratio, and centred.
    g.drawImage (image, bounds, juce::RectanglePlacement::centred);
    return true;
}
} // namespace

//==============================================================================
KestrinLookAndFeel::KestrinLookAndFeel()
{
    // These become the default colours for components drawn with this look and feel; a component's
    // own setColour, as in PanelButton, still takes precedence.
    setColour (juce::Label::textColourId, Colors::textBright);
    setColour (juce::ComboBox::backgroundColourId, Colors::panelDark);
    setColour (juce::ComboBox::textColourId, Colors::textBright);
    setColour (juce::ComboBox::outlineColourId, Colors::panelLight);
    setColour (juce::PopupMenu::backgroundColourId, Colors::panelDark);
    setColour (juce::PopupMenu::textColourId, Colors::textBright);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colors::accent);
    setColour (juce::TextButton::buttonColourId, Colors::panelDark);
    setColour (juce::TextButton::textColourOffId, Colors::textDim);
    setColour (juce::TextButton::textColourOnId, Colors::accent);

    // The preset menu and the preset name dialog.
    setColour (juce::PopupMenu::highlightedTextColourId, Colors::background);
    setColour (juce::AlertWindow::backgroundColourId, Colors::panelMid);
    setColour (juce::AlertWindow::textColourId, Colors::textBright);
    setColour (juce::AlertWindow::outlineColourId, Colors::panelHighlight);
    setColour (juce::TextEditor::backgroundColourId, Colors::panelDark);
    setColour (juce::TextEditor::textColourId, Colors::textBright);
    setColour (juce::TextEditor::outlineColourId, Colors::panelLight);
    setColour (juce::TextEditor::focusedOutlineColourId, Colors::accent);
    setColour (juce::TextEditor::highlightColourId, Colors::accent.withAlpha ((juce::uint8) 0x60));
    setColour (juce::CaretComponent::caretColourId, Colors::accent);
}

KestrinLookAndFeel::~KestrinLookAndFeel() = default;

void KestrinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted, bool)
{
    // The face is inset one pixel on each side so the 1.5-pixel outline is not cut off; the max
    // with 0 keeps a tiny button from a negative size.
    const auto bw = (float) juce::jmax (button.getWidth() - 2, 0);
    const auto bh = (float) juce::jmax (button.getHeight() - 2, 0);
    const juce::Rectangle<float> bounds (1.0f, 1.0f, bw, bh);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bounds, 4.0f, 1.5f);

    // Only a PanelButton can be active; for any other button the cast gives null.
    auto* panelButton = dynamic_cast<PanelButton*> (&button);
    const auto isActivePanelButton = panelButton != nullptr && panelButton->isActive();

    auto face = backgroundColour;

    // An active face is darkened and gets no sheen, so it looks pressed; an inactive one brightens
    // slightly on hover.
    if (isActivePanelButton)
        face = face.darker (0.3f);
    else if (shouldDrawButtonAsHighlighted)
        face = face.brighter (0.05f);

    g.setColour (face);
    g.fillRoundedRectangle (bounds.reduced (0.5f), 4.0f);

    if (! isActivePanelButton)
    {
        juce::Path sheen;
        // The sheen is a two-pixel white strip across the top of the face.
        sheen.addRoundedRectangle (2.0f, 2.0f, juce::jmax (bw - 2.0f, 0.0f), 2.0f, 4.0f, 4.0f, true, true, true, true);
        g.setColour (withAlphaByte (juce::Colours::white, 0x1a));
        g.fillPath (sheen);
    }
}

void KestrinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (Fonts::getFont (12.0f));
    // Text is drawn in the off colour whatever the toggle state; PanelButton::setActive switches
    // that colour to the accent to mark an active button.
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Font KestrinLookAndFeel::getPopupMenuFont()
{
    return Fonts::getFont (15.0f);
}
juce::Font KestrinLookAndFeel::getAlertWindowTitleFont()
{
    return Fonts::getFont (18.0f);
}
juce::Font KestrinLookAndFeel::getAlertWindowMessageFont()
{
    return Fonts::getFont (15.0f);
}
juce::Font KestrinLookAndFeel::getAlertWindowFont()
{
    return Fonts::getFont (14.0f);
}

void KestrinLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label is drawn as plain text in its own colour, font and justification, with no
    // background, and shortened with an ellipsis if it does not fit.
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (label.getFont());
    g.drawText (label.getText(), label.getLocalBounds(), label.getJustificationType(), true);
}

void KestrinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    // The margin holds the glow, the arcs and the scale.
    const auto radius = (float) juce::jmin (width, height) / 2.0f - 25.0f;
    const auto span = rotaryEndAngle - rotaryStartAngle;
    // sliderPos runs from 0 to 1 across the rotary range, so 0.5 points halfway between the start
    // and end angles.
    const auto valueAngle = rotaryStartAngle + sliderPos * span;

    struct GlowRing
    {
        float extraRadius, thickness;
        int alpha;
    };

    // Four rings from radius + 23 in to radius + 14, each narrower and more opaque than the last,
    // build a soft halo.
    for (const auto ring : { GlowRing { 23.0f, 10.0f, 0x14 }, GlowRing { 20.0f, 8.0f, 0x29 }, GlowRing { 17.0f, 6.0f, 0x3d },
                             GlowRing { 14.0f, 4.0f, 0x52 } })
    {
        g.setColour (withAlphaByte (Colors::accentGlow, ring.alpha));
        g.drawEllipse (circle (cx, cy, radius + ring.extraRadius), ring.thickness);
    }

    g.setColour (Colors::accent);
    g.drawEllipse (circle (cx, cy, radius + 14.0f), 3.0f);

    g.setColour (Colors::knobShadow);
    g.drawEllipse (circle (cx, cy, radius + 10.0f), 5.0f);

    g.setColour (Colors::panelDark);
    // The dark track spans the whole rotary range; the value arc is drawn over it from the start
    // angle to valueAngle.
    strokeArc (g, cx, cy, radius + 8.0f, rotaryStartAngle, rotaryEndAngle, 6.0f);

    // Below 1% no value arc is drawn, so a knob at its minimum shows only the track.
    if (sliderPos > 0.01f)
    {
        // A wide faint stroke under a narrow solid one makes the value arc glow.
        g.setColour (withAlphaByte (Colors::accent, 0x4c));
        strokeArc (g, cx, cy, radius + 8.0f, rotaryStartAngle, valueAngle, 10.0f);
        g.setColour (Colors::accent);
        strokeArc (g, cx, cy, radius + 8.0f, rotaryStartAngle, valueAngle, 4.0f);
    }

    // 21 ticks split the range into 20 steps; ticks 0, 5, 10, 15 and 20 are the long, thick major
    // ones.
    constexpr int ticks = 21;

    for (int i = 0; i < ticks; ++i)
    {
        const auto t = (float) i / (float) (ticks - 1);
        const auto angle = rotaryStartAngle + t * span;
        const auto isMajor = i % 5 == 0;
        const auto length = isMajor ? 6.0f : 3.0f;

        // A tick at or below the value is lit: at sliderPos 0.5, ticks 0 to 10 light, since t = 10
        // / 20 = 0.5.
        g.setColour (t <= sliderPos ? withAlphaByte (Colors::accent, 0xcc) : withAlphaByte (Colors::textDim, 0x80));
        g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, angle, radius + 20.0f),
                                       pointOnCircle (cx, cy, angle, radius + 20.0f + length)),
                    isMajor ? 2.0f : 1.0f);
    }

    // A soft drop shadow: discs growing and sinking below the body.
    for (const auto& [grow, drop, alpha] : { std::tuple { 4.0f, 10.0f, 0x0a }, std::tuple { 3.0f, 7.5f, 0x13 },
                                             std::tuple { 2.0f, 5.0f, 0x1d }, std::tuple { 1.0f, 2.5f, 0x26 } })
    {
        // Discs go from the largest and faintest to the smallest and darkest, so the shadow
        // darkens toward the body drawn over them.
        g.setColour (withAlphaByte (juce::Colours::black, alpha));
        g.fillEllipse (circle (cx, cy + drop, radius + grow));
    }

    g.setColour (Colors::knobShadow);
    g.fillEllipse (circle (cx, cy, radius));

    // The knurling starts at the value angle, so the rim turns with the knob.
    constexpr int knurls = 64;

    for (int k = 0; k < knurls; ++k)
    {
        // 64 marks, one every 2π / 64 (about 5.6 degrees), alternate light and dark between 0.90
        // and 0.97 of the radius.
        const auto angle = valueAngle + (float) k * juce::MathConstants<float>::twoPi / (float) knurls;
        g.setColour (k % 2 == 0 ? withAlphaByte (Colors::knobHighlight, 0x59) : withAlphaByte (Colors::knobShadow, 0x8c));
        g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, angle, 0.90f * radius),
                                       pointOnCircle (cx, cy, angle, 0.97f * radius)),
                    1.2f);
    }

    g.setColour (Colors::knobMid);
    // The face stops at 0.86, inside the knurling's inner edge at 0.90, leaving a thin ring of the
    // body showing between them.
    g.fillEllipse (circle (cx, cy, 0.86f * radius));

    // ImageCache keeps the decoded image, so later repaints reuse it instead of decoding the
    // embedded PNG again.
    const auto insert = juce::ImageCache::getFromMemory (BinaryData::metaldialinner_png, BinaryData::metaldialinner_pngSize);

    if (! drawImageInCircle (g, insert, circle (cx, cy, 0.72f * radius)))
    {
        g.setColour (Colors::metalMid);
        g.fillEllipse (circle (cx, cy, 0.72f * radius));
    }

    // The pointer is a 5-pixel black dot at 0.65 of the radius, inside the 0.72 insert, along
    // valueAngle.
    const auto pointer = pointOnCircle (cx, cy, valueAngle, 0.65f * radius);
    g.setColour (juce::Colours::black);
    g.fillEllipse (pointer.x - 2.5f, pointer.y - 2.5f, 5.0f, 5.0f);
}

//==============================================================================
SmallKnobLookAndFeel::~SmallKnobLookAndFeel() = default;

void SmallKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The knob is inset 2 pixels on each side: a 40 by 40 area gives a 36-pixel square, radius
    // 0.48 × 36 = 17.28 and a cap radius of about 12.1.
    const auto bx = (float) (x + 2);
    const auto by = (float) (y + 2);
    const auto bw = (float) juce::jmax (width - 4, 0);
    const auto bh = (float) juce::jmax (height - 4, 0);
    const auto cx = bx + bw / 2.0f;
    const auto cy = by + bh / 2.0f;
    const auto radius = 0.48f * juce::jmin (bw, bh);
    const auto capRadius = 0.7f * radius;
    const auto span = rotaryEndAngle - rotaryStartAngle;
    const auto valueAngle = rotaryStartAngle + sliderPos * span;

    const auto cap = juce::ImageCache::getFromMemory (BinaryData::smalldial_png, BinaryData::smalldial_pngSize);

    if (! drawImageInCircle (g, cap, circle (cx, cy, capRadius)))
    {
        g.setColour (Colors::knobOuter);
        g.fillEllipse (circle (cx, cy, capRadius));
    }

    // 33 ticks divide the rotary span into 32 equal steps.
    constexpr int ticks = 33;

    for (int i = 0; i < ticks; ++i)
    {
        const auto t = (float) i / (float) (ticks - 1);
        const auto angle = rotaryStartAngle + t * span;
        const juce::Line<float> tick (pointOnCircle (cx, cy, angle, 0.9f * radius), pointOnCircle (cx, cy, angle, radius));

        // The small tolerance keeps a tick that float rounding puts just above the value lit: at
        // sliderPos 0.5, tick 16 (t = 16 / 32) lights.
        if (t <= sliderPos + 0.001f)
        {
            g.setColour (withAlphaByte (Colors::accent, 0x59));
            g.drawLine (tick, 3.2f);
            g.setColour (Colors::accentBright);
            g.drawLine (tick, 1.6f);
        }
        else
        {
            g.setColour (withAlphaByte (Colors::textDim, 0x8c));
            g.drawLine (tick, 1.4f);
        }
    }

    // At 0.72 of the cap's radius the dot stays on the cap as it turns with valueAngle.
    const auto dot = pointOnCircle (cx, cy, valueAngle, 0.72f * capRadius);

    // Five discs share the dot's centre, largest first: three glow discs of rising alpha, a bright
    // accent core and a small white highlight.
    for (const auto& [diameter, colour] :
         { std::pair { 11.1f, withAlphaByte (Colors::accentGlow, 0x1f) },
           std::pair { 8.9f, withAlphaByte (Colors::accentGlow, 0x3d) },
           std::pair { 6.7f, withAlphaByte (Colors::accentGlow, 0x5c) }, std::pair { 4.5f, Colors::accentBright },
           std::pair { 2.4f, withAlphaByte (juce::Colours::white, 0xd9) } })
    {
        g.setColour (colour);
        g.fillEllipse (dot.x - diameter / 2.0f, dot.y - diameter / 2.0f, diameter, diameter);
    }

    g.setFont (Fonts::getFont (9.0f));

    // Each label is centred in a 28 by 12 box 8 pixels beyond the tick ring, at the start or end
    // angle.
    for (const auto& [text, angle] : { std::pair { "MIN", rotaryStartAngle }, std::pair { "MAX", rotaryEndAngle } })
    {
        const auto anchor = pointOnCircle (cx, cy, angle, radius + 8.0f);
        g.setColour (withAlphaByte (Colors::textBright, 0xbf));
        // With false, MIN and MAX are never shortened with an ellipsis, even if they overflow the
        // box.
        g.drawText (text, juce::Rectangle<int> (juce::roundToInt (anchor.x - 14.0f), juce::roundToInt (anchor.y - 6.0f), 28, 12),
                    juce::Justification::centred, false);
    }
}
} // namespace Kestrin
