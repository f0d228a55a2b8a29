/*
 * Draws the two logos and the app icon as layered vector art with JUCE Graphics, each layer
 * painted over the ones before it. The emblem helpers take a centre and a radius and scale
 * unit-coordinate paths to that size, so one emblem serves both a fixed logo and an icon of any
 * size. Each logo function makes a transparent ARGB image, paints an emblem at the left, then fits
 * the text path from the Lettering into a rectangle to its right. The text is thickened before
 * drawWordmark gives it a shadow and a vertical gradient.
 */
#include "Artwork.h"

#include "gui/KestrinTheme.h"

namespace Artwork
{
namespace
{
// A kestrel seen from below, wings spread; unit coordinates on a disc of radius 1.
juce::Path kestrelSilhouette()
{
    // One half of the bird: from the head at the top of the centre line (y -0.60) down the right
    // side, out to the wing tip at x 0.90, in to the tail at y 0.70, then closed back along x = 0.
    juce::Path half;
    half.startNewSubPath (0.0f, -0.60f);
    half.quadraticTo (0.10f, -0.60f, 0.10f, -0.44f);
    half.lineTo (0.11f, -0.30f);
    half.cubicTo (0.36f, -0.40f, 0.66f, -0.26f, 0.90f, -0.04f);
    half.cubicTo (0.62f, -0.02f, 0.38f, 0.08f, 0.15f, 0.12f);
    half.lineTo (0.11f, 0.28f);
    half.lineTo (0.24f, 0.62f);
    half.quadraticTo (0.13f, 0.72f, 0.0f, 0.70f);
    half.closeSubPath();

    // The left half is the same outline mirrored in x, so the bird is symmetric about the centre
    // line.
    juce::Path bird (half);
    bird.addPath (half, juce::AffineTransform::scale (-1.0f, 1.0f));
    bird.setUsingNonZeroWinding (true);
    return bird;
}

// The order of the layers matters: shadow, bezel over the whole disc, dark groove, field, sheen on
// the bezel ring only, then the bird with its own shadow.
void drawProductEmblem (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto accent = Kestrin::Colors::accent;
    const auto burnt = juce::Colour (0xffb34700);
    const auto deepBrown = juce::Colour (0xff2a1608);
    const auto brown = juce::Colour (0xff6a3a14);

    juce::Path disc;
    disc.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    // Every size follows the radius. At radius 96 the shadow blur is roundToInt (11.52) = 12 and
    // its offset is roundToInt (4.8) = 5 px down.
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), juce::roundToInt (radius * 0.12f),
                      { 0, juce::roundToInt (radius * 0.05f) })
        .drawForPath (g, disc);

    // Orange bezel, lit from above.
    g.setGradientFill (juce::ColourGradient (Kestrin::Colors::accentBright, centre.x, centre.y - radius, burnt, centre.x,
                                             centre.y + radius, false));
    g.fillPath (disc);

    // Brown field inside a dark groove.
    const auto fieldRadius = radius * 0.82f;
    // The field radius is 0.82 of the outer radius, so 78.72 px at radius 96.
    const auto field = juce::Rectangle<float> (fieldRadius * 2.0f, fieldRadius * 2.0f).withCentre (centre);
    g.setColour (juce::Colour (0xff1a0d04));
    // The dark ellipse is 3.5% of the radius larger than the field, so after the field is painted
    // over it, only a thin dark ring shows as the groove.
    g.fillEllipse (field.expanded (radius * 0.035f));
    // This gradient is radial (the last argument is true): it is centred 0.7 field radii above the
    // centre and reaches the field's bottom edge.
    g.setGradientFill (juce::ColourGradient (brown, centre.x, centre.y - fieldRadius * 0.7f, deepBrown, centre.x,
                                             centre.y + fieldRadius, true));
    g.fillEllipse (field);

    // Soft sheen across the top of the bezel.
    juce::Path ring;
    ring.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    ring.addEllipse (field.expanded (radius * 0.035f));
    // With non-zero winding off, the even-odd rule makes the inner ellipse a hole, so the sheen
    // touches only the bezel and not the field.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.35f), centre.x, centre.y - radius,
                                             juce::Colours::transparentWhite, centre.x, centre.y - radius * 0.2f, false));
    g.fillPath (ring);

    // The bird, with a dark drop so it stands off the field.
    auto bird = kestrelSilhouette();
    // Scaling by 0.92 field radii puts the wing tips (x ±0.90) at 0.828 field radii, inside the
    // field. The bird is also moved down by 2% of the field radius.
    bird.applyTransform (
        juce::AffineTransform::scale (fieldRadius * 0.92f).translated (centre.x, centre.y + fieldRadius * 0.02f));
    juce::DropShadow (juce::Colour (0xff120800).withAlpha (0.8f), juce::roundToInt (radius * 0.06f),
                      { 0, juce::roundToInt (radius * 0.03f) })
        .drawForPath (g, bird);
    g.setGradientFill (juce::ColourGradient (Kestrin::Colors::accentBright, centre.x, centre.y - fieldRadius * 0.6f,
                                             accent.interpolatedWith (burnt, 0.6f), centre.x, centre.y + fieldRadius * 0.7f,
                                             false));
    g.fillPath (bird);
}

void drawMakerEmblem (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour ink, float lineWidth)
{
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (ink);
    // Reducing by half the line width puts the stroke's outer edge on the radius. At radius 80 and
    // width 13, the stroke is centred at 73.5 px.
    g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre).reduced (lineWidth * 0.5f),
                   lineWidth);

    // The transform is given at stroke time, so the peak and the waves are stroked in pixels with
    // the same lineWidth as the circle.
    const auto toEmblem = juce::AffineTransform::scale (radius).translated (centre.x, centre.y);

    // A peak above still water: the tarn of the maker's name.
    juce::Path peak;
    peak.startNewSubPath (-0.62f, 0.14f);
    peak.lineTo (-0.16f, -0.48f);
    peak.lineTo (0.08f, -0.16f);
    peak.lineTo (0.26f, -0.36f);
    peak.lineTo (0.62f, 0.14f);
    g.strokePath (peak, stroke, toEmblem);

    // Two waves: the upper one is wider (half width 0.52 at y 0.34), the lower one is shorter
    // (0.34 at y 0.54).
    for (auto [y, halfWidth] : { std::pair { 0.34f, 0.52f }, std::pair { 0.54f, 0.34f } })
    {
        juce::Path wave;
        wave.startNewSubPath (-halfWidth, y);
        // There are four quadratic segments, each half the half-width long, so together they span
        // the full width. Their control points alternate 0.06 up and down. At half width 0.52 the
        // step is 0.26, and the segments end at -0.26, 0, 0.26 and 0.52.
        const auto step = halfWidth / 2.0f;

        for (int i = 0; i < 4; ++i)
        {
            const auto x0 = -halfWidth + step * (float) i;
            wave.quadraticTo (x0 + step * 0.5f, y + ((i % 2 == 0) ? -0.06f : 0.06f), x0 + step, y);
        }

        g.strokePath (wave, stroke, toEmblem);
    }
}

void drawWordmark (juce::Graphics& g, juce::Path letters, juce::Colour top, juce::Colour bottom, float shadowRadius)
{
    const auto bounds = letters.getBounds();
    juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (shadowRadius),
                      { 0, juce::roundToInt (shadowRadius * 0.5f) })
        .drawForPath (g, letters);

    // Both x values are 0, so the gradient is purely vertical and runs from the top of the letters
    // to their bottom. The extra stops brighten the top 8% and blend the colours by midheight.
    juce::ColourGradient face (top, 0.0f, bounds.getY(), bottom, 0.0f, bounds.getBottom(), false);
    face.addColour (0.08, top.brighter (0.15f));
    face.addColour (0.5, top.interpolatedWith (bottom, 0.35f));
    g.setGradientFill (face);
    g.fillPath (letters);
}
} // namespace

juce::Image drawProductLogo (const Lettering& lettering)
{
    juce::Image image (juce::Image::ARGB, 957, 228, true);
    juce::Graphics g (image);

    // The emblem spans x 18 to 210 and y 16 to 208. Its shadow (offset 5, blur 12) still fits in
    // the 228 px height.
    drawProductEmblem (g, { 114.0f, 112.0f }, 96.0f);

    auto letters = lettering.textPath ("KESTRIN", 0.07f);
    fitInto (letters, { 252.0f, 40.0f, 690.0f, 148.0f }, juce::Justification::centredLeft);
    // Thickening after fitInto keeps the added 5 px in image pixels, not in the text path's own
    // units.
    letters = thickened (letters, 5.0f);
    drawWordmark (g, letters, juce::Colour (0xfff0f0f3), juce::Colour (0xffa9a9b1), 9.0f);
    return image;
}

juce::Image drawMakerLogo (const Lettering& lettering)
{
    juce::Image image (juce::Image::ARGB, 855, 192, true);
    juce::Graphics g (image);

    const auto beige = juce::Colour (0xffd9c7a3);
    drawMakerEmblem (g, { 94.0f, 96.0f }, 80.0f, beige, 13.0f);

    auto letters = lettering.textPath ("TARNWICK", 0.1f);
    fitInto (letters, { 208.0f, 30.0f, 632.0f, 132.0f }, juce::Justification::centredLeft);
    letters = thickened (letters, 4.0f);
    drawWordmark (g, letters, juce::Colour (0xffe6d6b6), juce::Colour (0xffb49d76), 6.0f);
    return image;
}

juce::Image drawAppIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // At size 256: half is 128, the centre is at y 124.16 and the radius is 112.64, so the disc
    // ends at 236.8 and leaves about 19 px for a shadow of offset 6 and blur 14.
    const auto half = (float) size * 0.5f;
    // Room for the drop shadow inside the square.
    drawProductEmblem (g, { half, half * 0.97f }, half * 0.88f);
    return image;
}
} // namespace Artwork
