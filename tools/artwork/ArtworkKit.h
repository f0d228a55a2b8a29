#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Small drawing helpers shared by the images: lettering as paths, seeded noise, per-pixel passes.
namespace Artwork
{
/** The lettering face, loaded once from the font file. */
class Lettering
{
public:
    explicit Lettering (juce::Typeface::Ptr face);

    /** The outline of a line of text at a nominal height; tracking is extra space between letters
        as a fraction of the height. Scale it into place with fitInto(). */
    juce::Path textPath (const juce::String& text, float tracking) const;

private:
    juce::Typeface::Ptr typeface;
};

/** Scales and moves a path so that it fits the box, proportions kept. */
void fitInto (juce::Path& path, juce::Rectangle<float> box, juce::Justification placement);

/** The path grown outwards by half the given width: a heavier cut of the same letters. */
juce::Path thickened (const juce::Path& path, float width);

/** Smoothly interpolated random values along one axis, periodic over `count` knots. */
class SmoothNoise
{
public:
    SmoothNoise (int count, juce::int64 seed);

    /** The value (-1 to 1) at a position in knot units. */
    float at (float position) const;

private:
    std::vector<float> knots;
};

float smoothStep (float edge0, float edge1, float x);

/** Runs a function over every pixel of an image, with the pixel centre's coordinates; the
    function returns the new (unpremultiplied) colour. */
void forEachPixel (juce::Image& image, const std::function<juce::Colour (float x, float y, juce::Colour current)>& shade);

/** Adds fine seeded grain (± amplitude in 8-bit levels) to pixels where weight(x, y) > 0. */
void addGrain (juce::Image& image, float amplitude, juce::int64 seed, const std::function<float (float x, float y)>& weight);

/** One 8-bit channel level from a float, rounded and clamped. */
juce::uint8 toLevel (float value);
} // namespace Artwork
