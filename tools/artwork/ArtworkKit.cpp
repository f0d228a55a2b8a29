/*
 * Drawing helpers for the artwork tools. Text comes out as outlines that fitInto scales into place
 * and thickened can make bolder. SmoothNoise and smoothStep supply seeded, corner-free variation.
 * addGrain runs through forEachPixel and clamps its levels with toLevel.
 */
#include "ArtworkKit.h"

#include <cmath>

namespace Artwork
{
Lettering::Lettering (juce::Typeface::Ptr face) : typeface (std::move (face)) {}

juce::Path Lettering::textPath (const juce::String& text, float tracking) const
{
    juce::Font font (typeface);
    // The height is only nominal, because fitInto rescales the outline afterwards.
    font.setHeight (100.0f);
    font.setExtraKerningFactor (tracking);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void fitInto (juce::Path& path, juce::Rectangle<float> box, juce::Justification placement)
{
    // The true flag keeps the proportions, so the path fills the box along only one axis.
    path.applyTransform (path.getTransformToScaleToFit (box, true, placement));
}

juce::Path thickened (const juce::Path& path, float width)
{
    juce::Path stroke;
    // The stroke reaches half the width to each side of the outline; adding the original path
    // fills in the letters' insides.
    juce::PathStrokeType (width, juce::PathStrokeType::mitered).createStrokedPath (stroke, path);
    stroke.addPath (path);
    // Under non-zero winding the overlapping stroke and letters merge instead of cancelling into
    // holes.
    stroke.setUsingNonZeroWinding (true);
    return stroke;
}

// Fewer than two knots are raised to two.
SmoothNoise::SmoothNoise (int count, juce::int64 seed) : knots ((size_t) juce::jmax (count, 2))
{
    juce::Random random (seed);

    for (auto& knot : knots)
        knot = random.nextFloat() * 2.0f - 1.0f;
}

float SmoothNoise::at (float position) const
{
    const auto count = (int) knots.size();
    const auto floor = std::floor (position);
    const auto t = position - floor;
    // Wraps negative positions: -0.3 with 4 knots gives floor -1, index 3 and t 0.7, a blend from
    // knot 3 towards knot 0.
    const auto i = ((int) floor % count + count) % count;
    const auto a = knots[(size_t) i];
    const auto b = knots[(size_t) ((i + 1) % count)];
    // The smoothstep easing has zero slope at each knot, so the curve turns without corners.
    const auto eased = t * t * (3.0f - 2.0f * t);
    return a + (b - a) * eased;
}

float smoothStep (float edge0, float edge1, float x)
{
    // At or below edge0 the result is 0, at or above edge1 it is 1, and halfway it is 0.5.
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

void forEachPixel (juce::Image& image, const std::function<juce::Colour (float, float, juce::Colour)>& shade)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    // Row by row, left to right; addGrain's random draws follow this order.
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.setPixelColour (x, y, shade ((float) x + 0.5f, (float) y + 0.5f, pixels.getPixelColour (x, y)));
}

void addGrain (juce::Image& image, float amplitude, juce::int64 seed, const std::function<float (float, float)>& weight)
{
    juce::Random random (seed);

    forEachPixel (image,
                  [&] (float x, float y, juce::Colour current)
                  {
        // Draw the random number for every pixel, so the pattern does not depend on the mask.
        const auto offset = (random.nextFloat() + random.nextFloat() - 1.0f) * amplitude;
        const auto w = weight (x, y);

        // Pixels with no weight and fully transparent pixels keep their colour.
        if (w <= 0.0f || current.getAlpha() == 0)
            return current;

        const auto d = offset * w;
        return juce::Colour (toLevel ((float) current.getRed() + d), toLevel ((float) current.getGreen() + d),
                             toLevel ((float) current.getBlue() + d), current.getAlpha());
    });
}

juce::uint8 toLevel (float value)
{
    // For example, 255.6 rounds to 256 and clamps to 255, and -3 becomes 0.
    return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (value));
}
} // namespace Artwork
