/*
 * Computes the rectangle of every place in the panel table, in the panel's base coordinates.
 * placeAll calls placeBand once for each band. A band first takes each column's width from the
 * widest shape among its places, then centres the row or starts it at a fixed x, and finally walks
 * the places in table order, stacking each column's places down from the band's line. A choice
 * control's shape grows with its number of choices, read from the parameter table, and
 * layOutChoice splits such a place into caption and buttons with the same constants as shapeOf, so
 * the two must change together.
 */
#include "PanelLayout.h"

namespace Kestrin::PanelLayout
{
namespace
{
using Panel::Band;
using Panel::Control;

struct BandLine
{
    int y;    // where the tops of its plain controls line up
    int gap;  // between its columns
    int left; // the first column's x, or centredColumns
};

// Not an x: a left of -1 makes placeBand centre the row across the panel's width instead.
constexpr int centredColumns = -1;

// The header flanks the painted logo; the foot starts at the header's margin, left of the maker's logo.
constexpr BandLine lineOf (Band band)
{
    switch (band)
    {
        case Band::header: return { 33, 176, centredColumns };
        case Band::largeKnobs: return { 87, 10, centredColumns };
        case Band::selector: return { 384, 22, centredColumns };
        case Band::smallKnobs: return { 437, 30, centredColumns };
        case Band::foot: return { height - 50, 24, 36 };
    }

    return {};
}

// The two kinds of choice: a framed selector whose buttons sit on the line under its caption,
// and a strip of small buttons with the caption at their left.
constexpr int selectorPitch = 90, selectorButtonWidth = 75, selectorButtonHeight = 30;
constexpr int framePadding = 8, selectorCaptionHeight = 16, selectorCaptionGap = 6;
// 8 + 16 + 6 = 30: the buttons' top inside the frame, and also the selector's rise, so its buttons
// rather than its caption sit on the band's line.
constexpr int selectorButtonsTop = framePadding + selectorCaptionHeight + selectorCaptionGap;

// A pitch of 66 with buttons 62 wide leaves 4 px between neighbouring strip buttons.
constexpr int stripPitch = 66, stripButtonWidth = 62, stripHeight = 22;
constexpr int stripCaptionWidth = 58, stripCaptionGap = 6;

constexpr int stackGap = 4;

constexpr int maxColumns = 8;
// Checked at compile time because placeBand indexes its fixed arrays of eight by column with no
// check of its own.
static_assert (
    []
    {
    for (const auto& place : Panel::places)
        if (place.column < 0 || place.column >= maxColumns)
            return false;

    return true;
    }(),
    "each band has room for eight columns");

struct Shape
{
    int width, height;
    int rise = 0; // how far above its band's line it starts
};

constexpr Shape largeKnob { 210, 230 };

Shape shapeOf (Control control, int numChoices)
{
    switch (control)
    {
        case Control::largeKnob: return largeKnob;
        // Centred on the largest knob beside it.
        case Control::mediumKnob: return { 175, 195, -(largeKnob.height - 195) / 2 };
        case Control::smallKnob: return { 84, 100 };
        case Control::selector:
            // For three choices: 90 * 3 + 1 = 271 wide and 30 + 30 + 8 = 68 high; the last button
            // ends at 8 + 180 + 75 = 263, leaving 8 px of frame to its right.
            return { selectorPitch * numChoices + 1, selectorButtonsTop + selectorButtonHeight + framePadding,
                     selectorButtonsTop };
        case Control::choiceButtons:
            // For three choices: 58 + 6 + 198 - 4 = 258, which is exactly where the last button
            // ends (58 + 6 + 132 + 62), since the last pitch's 4 px gap is dropped.
            return { stripCaptionWidth + stripCaptionGap + stripPitch * numChoices - (stripPitch - stripButtonWidth),
                     stripHeight };
        case Control::switchButton: return { 75, 30 };
        // A stack of them reaches up beside the selector's caption.
        case Control::stackedSwitch: return { 75, 26, 16 };
        case Control::inputMeter:
        case Control::outputMeter: return { 60, 105 };
        case Control::presetBar:
        case Control::slotSwitch: return { 226, 24 };
    }

    return { 0, 0 };
}

int numChoicesOf (const Panel::Place& place)
{
    // A place without a parameter counts as having no choices; only the selector and choiceButtons
    // shapes use the count.
    if (place.parameterID == nullptr)
        return 0;

    return Parameters::table[(size_t) Parameters::indexOf (place.parameterID)].choices.count;
}

void placeBand (Band band, Bounds& bounds)
{
    // First pass: numColumns is the highest column used plus one, so a skipped column keeps width
    // 0 but still adds a gap.
    std::array<int, maxColumns> columnWidths {};
    int numColumns = 0;

    for (const auto& place : Panel::places)
        if (place.band == band)
        {
            auto& columnWidth = columnWidths[(size_t) place.column];
            columnWidth = juce::jmax (columnWidth, shapeOf (place.control, numChoicesOf (place)).width);
            numColumns = juce::jmax (numColumns, place.column + 1);
        }

    const auto line = lineOf (band);
    // For three 210 px large knobs with a gap of 10: 20 + 630 = 650, and the centred row starts at
    // (700 - 650) / 2 = 25.
    auto rowWidth = line.gap * (numColumns - 1);

    for (int c = 0; c < numColumns; ++c)
        rowWidth += columnWidths[(size_t) c];

    std::array<int, maxColumns> columnX {};
    std::array<int, maxColumns> nextY {}; // 0 until the column's first place is set
    auto x = line.left == centredColumns ? (width - rowWidth) / 2 : line.left;

    for (int c = 0; c < numColumns; ++c)
    {
        columnX[(size_t) c] = x;
        x += columnWidths[(size_t) c] + line.gap;
    }

    // Indexed rather than range-based, because bounds is filled at the same index as
    // Panel::places.
    for (size_t i = 0; i < std::size (Panel::places); ++i)
    {
        const auto& place = Panel::places[i];

        if (place.band != band)
            continue;

        const auto column = (size_t) place.column;
        const auto shape = shapeOf (place.control, numChoicesOf (place));
        // A column's first place starts at the line minus its rise; each later one stacks under
        // the previous with 4 px between. Two stacked switches in the selector band: 384 - 16 =
        // 368, then 368 + 26 + 4 = 398.
        const auto y = nextY[column] != 0 ? nextY[column] : line.y - shape.rise;
        // Each place is centred across its column's width, so narrower controls line up under the
        // widest.
        bounds[i] = { columnX[column] + (columnWidths[column] - shape.width) / 2, y, shape.width, shape.height };
        nextY[column] = y + shape.height + stackGap;
    }
}
} // namespace

// Each band writes only its own places' entries, so the order of bands does not change the result;
// a place in none of these bands keeps an empty rectangle.
Bounds placeAll()
{
    Bounds bounds;

    for (auto band : { Band::header, Band::largeKnobs, Band::selector, Band::smallKnobs, Band::foot })
        placeBand (band, bounds);

    return bounds;
}

// Positions are relative to the place's top-left and mirror shapeOf: a selector's caption spans
// the frame 8 px below its top with buttons 8 px in at a pitch of 90; a strip has its caption in
// the first 58 px and buttons after a 6 px gap at a pitch of 66.
ChoiceParts layOutChoice (Control control, juce::Rectangle<int> place, int numChoices)
{
    ChoiceParts parts;

    if (control == Control::selector)
    {
        parts.frame = place;
        parts.caption = place.withTrimmedTop (framePadding).withHeight (selectorCaptionHeight);

        for (int i = 0; i < numChoices; ++i)
            parts.buttons.add ({ place.getX() + framePadding + selectorPitch * i, place.getY() + selectorButtonsTop,
                                 selectorButtonWidth, selectorButtonHeight });
    }
    else
    {
        // A strip leaves parts.frame empty, so no frame is painted round it.
        parts.caption = place.withWidth (stripCaptionWidth);

        for (int i = 0; i < numChoices; ++i)
            parts.buttons.add ({ place.getX() + stripCaptionWidth + stripCaptionGap + stripPitch * i, place.getY(),
                                 stripButtonWidth, stripHeight });
    }

    return parts;
}
} // namespace Kestrin::PanelLayout
