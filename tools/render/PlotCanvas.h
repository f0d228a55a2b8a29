#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Drawing pieces shared by the renderer's pictures: headings, framed graphs with labelled
// gridlines, spectrum traces, and writing the result as PNG.
namespace Kestrin::Plot
{
// A range of values laid along one side of a graph.
struct Scale
{
    double low = 0.0, high = 1.0;
    bool logarithmic = false;

    // 0 at `low`, 1 at `high`; beyond them outside 0 to 1.
    double proportionOf (double value) const;
    double valueAt (double proportion) const;
};

// A gridline; those without a label are drawn fainter.
struct Tick
{
    double value = 0.0;
    juce::String label;
};

// 20, 50, 100, 200, 500, 1k ... labelled, the steps between them as faint lines.
std::vector<Tick> frequencyTicks (const Scale& hertz);
// Every `step` from the first multiple of it in range; every `labelEvery`-th one labelled.
std::vector<Tick> evenTicks (const Scale& scale, double step, const std::function<juce::String (double)>& label,
                             int labelEvery = 1);
// A step of 1, 2 or 5 times a power of ten that fits about `count` steps into the range.
double niceStep (double range, int count);

juce::String hertzText (double hz);     // "50", "1k", "2.5k", "20k"
juce::String frequencyText (double hz); // "50 Hz", "2.5 kHz"
// "-20" with a typographic minus, "0.5"; with `decimals`, exactly that many.
juce::String numberText (double value, int decimals = -1);
juce::String timeText (double seconds, double step); // "0.2 ms", "1.5 s", "12 s", "2:30"
juce::String durationText (double seconds);          // "0:08.000", "12:30.125"
juce::String minusSign();                            // the typographic minus
juce::String separator();                            // between the parts of a caption: "  ·  "

juce::Font font (float height);

// A framed rectangle that maps values onto pixels and draws onto itself.
class Graph
{
public:
    Graph (juce::Rectangle<float> area, Scale x, Scale y);

    juce::Rectangle<float> getArea() const noexcept { return area; }
    float xFor (double value) const;
    float yFor (double value) const;

    void drawBackground (juce::Graphics& g) const;
    // Gridlines across the graph; labels below it (x) and to its left (y).
    void drawGrid (juce::Graphics& g, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks) const;
    void drawFrame (juce::Graphics& g) const;
    // The units of each axis: below the right end of the x labels, and upright beside the y labels.
    void drawAxisNames (juce::Graphics& g, const juce::String& xName, const juce::String& yName) const;

    // A level per bin (dB, bin 0 at 0 Hz) as a filled trace; where several bins share a pixel
    // column the highest one counts, so narrow peaks keep their height.
    void drawSpectrum (juce::Graphics& g, const std::vector<float>& decibels, double binWidth, juce::Colour colour,
                       bool filled) const;

    // A line through points given in values, clipped to the graph.
    void drawTrace (juce::Graphics& g, const std::vector<juce::Point<float>>& points, juce::Colour colour, float thickness) const;

private:
    juce::Rectangle<float> area;
    Scale x, y;
};

// The brand, a title and lines of details across the top of a picture.
void drawHeading (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, const juce::StringArray& details);

// A small capitalised caption with a chip of colour before it, as a section or legend label.
// Returns its width.
float drawCaption (juce::Graphics& g, juce::Point<float> origin, const juce::String& text, juce::Colour colour);

// A short note in the label colour, right-aligned so that it ends at `right`.
void drawNote (juce::Graphics& g, float right, float top, const juce::String& text);

// A picture of the given size in the background colour, ready to draw on.
juce::Image makeCanvas (int width, int height);

} // namespace Kestrin::Plot
