/*
 * Helpers for drawing the renderer's plot images: axis scales, tick lists, number and time text,
 * and a Graph that maps values into a rectangle and paints there. A Scale turns a value into a
 * 0..1 proportion, linearly or logarithmically, and back again. Graph::xFor and yFor place those
 * proportions inside the area, with y growing upward. Tick lists from frequencyTicks or evenTicks
 * feed drawGrid, where an empty label marks a minor line. Each draw call paints over what is
 * already there, so the order of calls decides what covers what.
 */
#include "PlotCanvas.h"

#include "gui/KestrinTheme.h"

namespace Kestrin::Plot
{
namespace
{
constexpr float labelHeight = 13.0f;
constexpr float labelGap = 6.0f;

juce::String trimmedNumber (double value, int decimals)
{
    auto text = juce::String (value, decimals);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}
} // namespace

// On a log scale, value and low must be positive. With low 20 and high 20000, 632 Hz gives
// log(31.6) / log(1000) ≈ 0.5.
double Scale::proportionOf (double value) const
{
    if (logarithmic)
        return std::log (value / low) / std::log (high / low);

    return (value - low) / (high - low);
}

// The inverse of proportionOf: with low 20 and high 20000, 0.5 gives 20 * 1000^0.5 ≈ 632.
double Scale::valueAt (double proportion) const
{
    if (logarithmic)
        return low * std::pow (high / low, proportion);

    return low + proportion * (high - low);
}

// Rounds the rough step, range / count, up to 1, 2 or 5 times a power of ten. A range of 100 over
// 6 gives 16.7, magnitude 10, so the step is 20. A range of 37 over 5 gives 7.4, which none of 1,
// 2 or 5 reaches, so the step is 10. A count below 1 counts as 1.
double niceStep (double range, int count)
{
    const auto rough = range / std::max (1, count);
    const auto magnitude = std::pow (10.0, std::floor (std::log10 (rough)));

    for (auto multiple : { 1.0, 2.0, 5.0 })
        if (multiple * magnitude >= rough)
            return multiple * magnitude;

    return 10.0 * magnitude;
}

std::vector<Tick> frequencyTicks (const Scale& hertz)
{
    std::vector<Tick> ticks;

    // One tick at each multiple 1 to 9 of each decade from 1 Hz up to high, skipping any outside
    // the scale within a tiny tolerance. Only multiples 1, 2 and 5 get labels (20, 50, 100, 200
    // and so on), and nothing below 1 Hz is produced.
    for (double decade = 1.0; decade <= hertz.high; decade *= 10.0)
    {
        for (int multiple = 1; multiple < 10; ++multiple)
        {
            const auto f = decade * multiple;

            if (f < hertz.low - 1e-9 || f > hertz.high + 1e-9)
                continue;

            const bool labelled = multiple == 1 || multiple == 2 || multiple == 5;
            ticks.push_back ({ f, labelled ? hertzText (f) : juce::String() });
        }
    }

    return ticks;
}

std::vector<Tick> evenTicks (const Scale& scale, double step, const std::function<juce::String (double)>& label, int labelEvery)
{
    std::vector<Tick> ticks;
    const auto lowest = std::min (scale.low, scale.high), highest = std::max (scale.low, scale.high);
    // Starts at the first multiple of step at or above the lower end. The 1e-9 margins keep values
    // that sit on an end despite rounding, whichever of low and high is larger.
    const auto first = (long long) std::ceil (lowest / step - 1e-9);

    for (auto n = first; n * step <= highest + step * 1e-9; ++n)
    {
        const auto value = (double) n * step;
        // Labels every labelEvery-th multiple counted from zero, so labels fall on the same values
        // whatever range is shown.
        ticks.push_back ({ value, n % labelEvery == 0 ? label (value) : juce::String() });
    }

    return ticks;
}

juce::String numberText (double value, int decimals)
{
    // A negative decimals means up to two decimals with trailing zeros trimmed. The magnitude is
    // formatted first and the sign added afterward, so a value that rounds to zero gets no minus:
    // -0.001 at 2 decimals shows "0.00".
    const auto text = decimals < 0 ? trimmedNumber (std::abs (value), 2) : juce::String (std::abs (value), decimals);
    const bool zero = text.removeCharacters ("0.").isEmpty();
    // U+2212, the typographic minus, in place of a hyphen.
    return (value < 0.0 && ! zero ? minusSign() : juce::String()) + text;
}

juce::String durationText (double seconds)
{
    const auto minutes = (int) (seconds / 60.0);
    // Minutes, then seconds with three decimals padded to six characters: 75.5 gives "1:15.500"
    // and 5.25 gives "0:05.250".
    return juce::String (minutes) + ":" + juce::String (seconds - minutes * 60.0, 3).paddedLeft ('0', 6);
}

juce::String minusSign()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2212);
}

juce::String separator()
{
    // A middle dot with two spaces on each side.
    return "  " + juce::String::charToString ((juce::juce_wchar) 0xb7) + "  ";
}

juce::String hertzText (double hz)
{
    // A compact axis label: 2000 gives "2k", 1500 gives "1.5k" and 440 gives "440".
    return hz >= 1000.0 ? trimmedNumber (hz / 1000.0, 1) + "k" : trimmedNumber (hz, 0);
}

juce::String frequencyText (double hz)
{
    return hz >= 1000.0 ? trimmedNumber (hz / 1000.0, 1) + " kHz" : trimmedNumber (hz, 0) + " Hz";
}

juce::String timeText (double seconds, double step)
{
    // Minutes and seconds once fractions stop mattering: a step of a minute or more, a time of ten
    // minutes or more, or a time past one minute with a step of at least a second.
    if (step >= 60.0 || seconds >= 600.0 || (seconds >= 60.0 && step >= 1.0))
    {
        const auto whole = (int) std::round (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    // As many decimals as the step needs; milliseconds for the shortest files.
    const auto decimalsFor = [] (double s) { return juce::jlimit (0, 3, (int) std::ceil (-std::log10 (s) - 1e-9)); };

    // The decimals are ceil(-log10(step)) clamped to 0..3: a step of 0.25 gives 1 and a step of 5
    // gives 0. The 1e-9 keeps an exact 0.1 at 1 decimal. Below 10 ms the text turns to
    // milliseconds: a step of 0.002 s is 2 ms with 0 decimals, so 0.004 s prints "4 ms".
    if (step < 0.01)
        return juce::String (seconds * 1000.0, decimalsFor (step * 1000.0)) + " ms";

    return juce::String (seconds, decimalsFor (step)) + " s";
}

juce::Font font (float height)
{
    return Kestrin::Fonts::getFont (height);
}

//==============================================================================
Graph::Graph (juce::Rectangle<float> bounds, Scale xScale, Scale yScale) : area (bounds), x (xScale), y (yScale) {}

float Graph::xFor (double value) const
{
    // Proportion 0 falls on the area's left edge and 1 on its right edge.
    return area.getX() + (float) x.proportionOf (value) * area.getWidth();
}

float Graph::yFor (double value) const
{
    // Flipped because screen y grows downward: proportion 0 sits on the bottom edge.
    return area.getBottom() - (float) y.proportionOf (value) * area.getHeight();
}

void Graph::drawBackground (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (Colors::panelDark, area.getTopLeft(), Colors::panelDark.darker (0.25f),
                                             area.getBottomLeft(), false));
    g.fillRect (area);
}

void Graph::drawGrid (juce::Graphics& g, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks) const
{
    const auto strong = Colors::panelHighlight, faint = Colors::panelLight;
    g.setFont (font (labelHeight));

    for (const auto& tick : xTicks)
    {
        const auto px = xFor (tick.value);

        // Ticks more than half a pixel outside the area are skipped. Labels sit below the area in
        // an 80-pixel box centred on the line.
        if (px < area.getX() - 0.5f || px > area.getRight() + 0.5f)
            continue;

        g.setColour (tick.label.isEmpty() ? faint : strong);
        g.fillRect (juce::Rectangle<float> (px - 0.5f, area.getY(), 1.0f, area.getHeight()));

        if (tick.label.isNotEmpty())
        {
            g.setColour (Colors::textLabel);
            g.drawText (tick.label, juce::Rectangle<float> (px - 40.0f, area.getBottom() + labelGap, 80.0f, labelHeight),
                        juce::Justification::centredTop, false);
        }
    }

    for (const auto& tick : yTicks)
    {
        const auto py = yFor (tick.value);

        if (py < area.getY() - 0.5f || py > area.getBottom() + 0.5f)
            continue;

        g.setColour (tick.label.isEmpty() ? faint : strong);
        g.fillRect (juce::Rectangle<float> (area.getX(), py - 0.5f, area.getWidth(), 1.0f));

        if (tick.label.isNotEmpty())
        {
            g.setColour (Colors::textLabel);
            // Right-aligned in a 60-pixel box that ends labelGap to the left of the area.
            g.drawText (tick.label,
                        juce::Rectangle<float> (area.getX() - 60.0f - labelGap, py - labelHeight * 0.5f, 60.0f, labelHeight),
                        juce::Justification::centredRight, false);
        }
    }
}

void Graph::drawFrame (juce::Graphics& g) const
{
    g.setColour (Colors::panelHighlight.brighter (0.15f));
    // Expanding by half a pixel centres the 1-pixel line on the area's edge.
    g.drawRect (area.expanded (0.5f), 1.0f);
}

void Graph::drawAxisNames (juce::Graphics& g, const juce::String& xName, const juce::String& yName) const
{
    g.setFont (font (labelHeight - 1.0f));
    g.setColour (Colors::textDim);

    if (xName.isNotEmpty())
        g.drawText (xName,
                    juce::Rectangle<float> (area.getRight() - 120.0f, area.getBottom() + labelGap + labelHeight + 2.0f, 120.0f,
                                            labelHeight),
                    juce::Justification::centredRight, false);

    // Upright along the left edge, beyond the labels.
    if (yName.isNotEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Rotating a quarter turn anticlockwise about this point makes the name read bottom to
        // top, centred on the area's height.
        const auto centre = juce::Point<float> (area.getX() - 44.0f, area.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (yName, juce::Rectangle<float> (200.0f, labelHeight).withCentre (centre), juce::Justification::centred, false);
    }
}

void Graph::drawSpectrum (juce::Graphics& g, const std::vector<float>& decibels, double binWidth, juce::Colour colour,
                          bool filled) const
{
    // Interpolating needs at least two bins and a positive bin width.
    if (decibels.size() < 2 || binWidth <= 0.0)
        return;

    // Bin i lies at i * binWidth Hz.
    const auto lastBin = (double) (decibels.size() - 1);
    const auto levelAt = [&] (double bin)
    {
        // Between bins at the low end of a log scale, where one bin spans several pixels.
        const auto b = juce::jlimit (0.0, lastBin, bin);
        // Linear interpolation between the two bins around a fractional bin index, clamped to the
        // ends of the data.
        const auto below = (size_t) std::floor (b);
        const auto above = std::min (below + 1, decibels.size() - 1);
        const auto t = (float) (b - (double) below);
        return decibels[below] + t * (decibels[above] - decibels[below]);
    };

    const auto bottom = std::min (y.low, y.high) - 1.0, top = std::max (y.low, y.high) + 1.0;
    juce::Path trace;
    const auto left = (int) std::floor (area.getX()), right = (int) std::ceil (area.getRight());
    bool started = false;

    for (int px = left; px <= right; ++px)
    {
        const auto proportionAt = [&] (double p) { return (p - area.getX()) / area.getWidth(); };
        // The frequency span one pixel column covers, from half a pixel left of it to half a pixel
        // right.
        const auto fromHz = x.valueAt (proportionAt (px - 0.5)), toHz = x.valueAt (proportionAt (px + 0.5));

        // Columns wholly below 0 Hz or past the last bin are skipped, so the trace starts and ends
        // where the data does.
        if (toHz <= 0.0 || fromHz / binWidth > lastBin)
            continue;

        // Each column takes the loudest bin inside its span, so narrow peaks survive where many
        // bins share one pixel. When no bin falls inside (firstBin > endBin), the level
        // interpolated at the column's centre stands alone.
        const auto firstBin = (long long) std::ceil (std::max (0.0, fromHz) / binWidth);
        const auto endBin = std::min ((long long) lastBin, (long long) std::floor (toHz / binWidth));
        auto level = levelAt (x.valueAt (proportionAt (px)) / binWidth);

        for (auto b = firstBin; b <= endBin; ++b)
            level = std::max (level, decibels[(size_t) b]);

        // Clamped to one unit beyond the y range, so off-scale levels land just past the edge,
        // where the clip hides them.
        const auto point = juce::Point<float> ((float) px, yFor (juce::jlimit (bottom, top, (double) level)));

        if (! started)
            trace.startNewSubPath (point);
        else
            trace.lineTo (point);

        started = true;
    }

    if (! started)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());

    if (filled)
    {
        // Closes the trace down to two pixels below the area, so the clip removes the fill's lower
        // edge.
        auto fill = trace;
        const auto end = trace.getCurrentPosition();
        fill.lineTo (end.x, area.getBottom() + 2.0f);
        fill.lineTo (trace.getBounds().getX(), area.getBottom() + 2.0f);
        fill.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.32f), area.getTopLeft(), colour.withAlpha (0.03f),
                                                 area.getBottomLeft(), false));
        g.fillPath (fill);
    }

    g.setColour (colour);
    g.strokePath (trace, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Graph::drawTrace (juce::Graphics& g, const std::vector<juce::Point<float>>& points, juce::Colour colour,
                       float thickness) const
{
    if (points.size() < 2)
        return;

    juce::Path path;
    // The points are in graph units and pass through xFor and yFor. Anything outside the area is
    // cut by the clip, not by the values.
    path.startNewSubPath (xFor (points.front().x), yFor (points.front().y));

    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (xFor (points[i].x), yFor (points[i].y));

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
void drawHeading (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, const juce::StringArray& details)
{
    auto row = area;
    // An 18-pixel brand row, then a 36-pixel title, then 20 pixels for each line of details.
    auto brandRow = row.removeFromTop (18.0f);

    g.setFont (font (15.0f));
    g.setColour (Colors::accent);
    g.drawText (Strings::pluginName.toUpperCase(), brandRow, juce::Justification::centredLeft, false);
    g.setColour (Colors::textDim);
    g.drawText (Strings::companyName.toUpperCase(), brandRow, juce::Justification::centredRight, false);

    g.setFont (font (26.0f));
    g.setColour (Colors::textBright);
    g.drawText (title, row.removeFromTop (36.0f), juce::Justification::centredLeft, true);

    g.setFont (font (14.0f));

    for (int i = 0; i < details.size(); ++i)
    {
        // The first line says what was drawn; the later ones, how.
        g.setColour (i == 0 ? Colors::textLabel : Colors::textBright.darker (0.2f));
        g.drawText (details[i], row.removeFromTop (20.0f), juce::Justification::centredLeft, true);
    }

    g.setColour (Colors::panelHighlight);
    // A one-pixel rule along the bottom of the heading area.
    g.fillRect (area.withTop (area.getBottom() - 1.0f));
}

float drawCaption (juce::Graphics& g, juce::Point<float> origin, const juce::String& text, juce::Colour colour)
{
    // A coloured square chip with the upper-cased text beside it.
    constexpr float height = 14.0f, chip = 10.0f, gap = 6.0f;
    const auto caption = font (height);
    const auto words = text.toUpperCase();
    const auto textWidth = caption.getStringWidthFloat (words);

    g.setColour (colour);
    g.fillRoundedRectangle (origin.x, origin.y + (height - chip) * 0.5f, chip, chip, 2.0f);
    g.setFont (caption);
    g.setColour (Colors::textBright);
    g.drawText (words, juce::Rectangle<float> (origin.x + chip + gap, origin.y, textWidth + 2.0f, height),
                juce::Justification::centredLeft, false);
    // The width taken: chip, gap and text, not counting the 2 pixels of slack given to drawText. A
    // caller can start the next caption after it.
    return chip + gap + textWidth;
}

void drawNote (juce::Graphics& g, float right, float top, const juce::String& text)
{
    g.setFont (font (labelHeight));
    g.setColour (Colors::textLabel);
    // Right-aligned against `right`, in a box 600 pixels wide.
    g.drawText (text, juce::Rectangle<float> (right - 600.0f, top, 600.0f, 14.0f), juce::Justification::centredRight, false);
}

juce::Image makeCanvas (int width, int height)
{
    // Starts as a cleared ARGB image, then is filled with the background colour so the plot is
    // opaque.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (Colors::background);
    return image;
}

} // namespace Kestrin::Plot
