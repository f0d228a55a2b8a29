/*
 * Draws the brushed-metal panel background and the bolt head. drawBackground builds each pixel
 * from several parts: noise rows smeared along x by brushedRow, a radial glow, scattered
 * scratches, a tone for each row and fine grain. This level is added to the theme's background
 * colour. A single seeded Random supplies every random value in a fixed order, so the same seed
 * gives the same image. drawBolt paints layered gradients with Graphics, and it uses the hexagon
 * helper for the socket, its inner shadow and its rim.
 */
#include "Artwork.h"

#include "gui/KestrinTheme.h"

#include <cmath>

namespace Artwork
{
namespace
{
// One row of brushing: white noise smeared along the stroke direction, scaled to unit spread.
std::vector<float> brushedRow (int width, int strokeLength, juce::Random& random)
{
    std::vector<float> noise ((size_t) width), smeared ((size_t) width);

    // Uniform white noise in [-1, 1).
    for (auto& n : noise)
        n = random.nextFloat() * 2.0f - 1.0f;

    // Two box passes (wrapping round) give a soft triangular smear.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The running sum starts with the first strokeLength samples. The modulo wraps the index,
        // so a stroke longer than the row still works.
        float sum = 0.0f;

        for (int i = 0; i < strokeLength; ++i)
            sum += noise[(size_t) (i % width)];

        for (int x = 0; x < width; ++x)
        {
            smeared[(size_t) x] = sum / (float) strokeLength;
            // This slides the window one step: add the sample coming in and drop the one going
            // out. smeared[x] is the mean of noise[x .. x + strokeLength - 1], wrapped round the
            // row.
            sum += noise[(size_t) ((x + strokeLength) % width)] - noise[(size_t) x];
        }

        // After the swap, the second pass smooths the first pass's output. After both passes, the
        // result is in noise.
        noise.swap (smeared);
    }

    // Averaging shrinks the noise's amplitude, and dividing by this brings it back up. For
    // strokeLength 90, spread = sqrt (2 / 270) ≈ 0.086.
    const auto spread = std::sqrt (2.0f / (3.0f * (float) strokeLength));

    for (auto& n : noise)
        n /= spread;

    return noise;
}

// The corners are 60° apart, starting at rotation from the +x axis. With y pointing down, the
// angles increase clockwise on screen.
juce::Path hexagon (juce::Point<float> centre, float radius, float rotation)
{
    juce::Path path;

    for (int i = 0; i < 6; ++i)
    {
        const auto angle = rotation + juce::MathConstants<float>::twoPi * (float) i / 6.0f;
        const juce::Point<float> corner (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));

        if (i == 0)
            path.startNewSubPath (corner);
        else
            path.lineTo (corner);
    }

    path.closeSubPath();
    return path;
}
} // namespace

juce::Image drawBackground()
{
    constexpr int width = 1400, height = 1100;
    // RGB and not cleared, because the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, width, height, false);
    // The fixed seed and the fixed order of draws (scratches first, then for each row its
    // brushing, its tone and each pixel's grain) decide the whole image. Adding or moving any call
    // to random changes everything after it.
    juce::Random random (0x6b657374);

    const auto base = Kestrin::Colors::background;
    const juce::Point<float> light (width * 0.5f, height * 0.36f);
    // The light sits at x 700, y 396. reach is its distance to a bottom corner, hypot (700, 704) ≈
    // 992.8, so the normalised distance is 1 there.
    const auto reach = std::hypot ((float) width * 0.5f, (float) height * 0.64f);

    // Occasional longer, brighter strokes, as left by a worn brush.
    struct Scratch
    {
        int y;
        float start, length, strength;
    };
    std::vector<Scratch> scratches;

    // There are 260 scratches. Each has a random row, a start x in [0, 1400), a length of 150 to
    // 800 px and a strength of 0.6 to 2.2. A row can get more than one scratch, and they add up.
    for (int i = 0; i < 260; ++i)
        scratches.push_back ({ random.nextInt (height), random.nextFloat() * width, 150.0f + random.nextFloat() * 650.0f,
                               0.6f + random.nextFloat() * 1.6f });

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // Holds the previous row's unblended brushing. It is all zeros for row 0.
    std::vector<float> previousRow ((size_t) width, 0.0f);

    for (int y = 0; y < height; ++y)
    {
        auto row = brushedRow (width, 90, random);
        // A per-row shift of up to ±1.1 levels, so the brushing shows as bands.
        const auto rowTone = (random.nextFloat() * 2.0f - 1.0f) * 1.1f;

        std::vector<float> scratchRow ((size_t) width, 0.0f);

        for (const auto& s : scratches)
        {
            if (s.y != y)
                continue;

            for (int x = 0; x < width; ++x)
            {
                // t runs from 0 to 1 along the scratch, so sin (πt) rises to full strength at its
                // middle and fades at both ends. Any part past the right edge is never drawn.
                const auto t = ((float) x - s.start) / s.length;

                if (t > 0.0f && t < 1.0f)
                    scratchRow[(size_t) x] += s.strength * std::sin (juce::MathConstants<float>::pi * t);
            }
        }

        for (int x = 0; x < width; ++x)
        {
            // Neighbouring rows share a little of their brushing, so strokes are not one pixel thin.
            const auto brushed = row[(size_t) x] * 0.75f + previousRow[(size_t) x] * 0.25f;
            // The raw row is stored, not the blended value, so each row borrows from only the one
            // row just before it.
            previousRow[(size_t) x] = row[(size_t) x];

            const auto distance = light.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) / reach;
            // The glow falls from 5 at the light towards 0 at distance 1. The second term takes up
            // to 3 more away between distances 0.7 and 1.2, which darkens the corners.
            const auto glow = 5.0f * (1.0f - smoothStep (0.0f, 1.0f, distance)) - 3.0f * smoothStep (0.7f, 1.2f, distance);
            // Two uniform values minus 1 give a triangular spread in (-1, 1), scaled to ±1.4
            // levels.
            const auto grain = (random.nextFloat() + random.nextFloat() - 1.0f) * 1.4f;
            // Level is in 8-bit units added to each channel. Blue moves 1.1 times as far, so the
            // panel is slightly bluer where it is lit.
            const auto level = glow + 2.0f * brushed + rowTone + scratchRow[(size_t) x] + grain;

            pixels.setPixelColour (x, y,
                                   juce::Colour (toLevel ((float) base.getRed() + level),
                                                 toLevel ((float) base.getGreen() + level),
                                                 toLevel ((float) base.getBlue() + level * 1.1f)));
        }
    }

    return image;
}

juce::Image drawBolt()
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);

    // The centre is 2 px above the middle, so the head spans y 8 to 88 and its shadow (3 px down,
    // blur 7) fits in the 100 px image.
    const juce::Point<float> centre (50.0f, 48.0f);
    const auto radius = 40.0f;
    const auto head = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

    juce::Path headPath;
    headPath.addEllipse (head);
    juce::DropShadow (juce::Colours::black.withAlpha (0.85f), 7, { 0, 3 }).drawForPath (g, headPath);

    // Domed head: dark steel, lit from the upper left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff55555e), head.getX() + 10.0f, head.getY() + 6.0f,
                                             juce::Colour (0xff0e0e11), head.getRight() - 8.0f, head.getBottom(), false));
    g.fillPath (headPath);

    // A radial highlight centred up and to the left of the centre, with a radius of 0.9 × 40 = 36
    // px.
    juce::ColourGradient dome (juce::Colours::white.withAlpha (0.22f), centre.x - 13.0f, centre.y - 15.0f,
                               juce::Colours::transparentWhite, centre.x - 13.0f + radius * 0.9f, centre.y - 15.0f, true);
    g.setGradientFill (dome);
    g.fillPath (headPath);

    // Faint turning marks.
    for (float r = 6.0f; r < radius - 3.0f; r += 2.5f)
    {
        // The fractional part of r × 7.31 gives each ring its own faint alpha without drawing on a
        // Random. At r = 6 that is 43.86, so the alpha is 0.86 × 0.035 ≈ 0.030.
        g.setColour (juce::Colours::white.withAlpha (std::fmod (r * 7.31f, 1.0f) * 0.035f));
        g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre), 0.8f);
    }

    // Chamfered edge: bright above, dark below.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8a94), centre.x, head.getY(), juce::Colour (0xff050506),
                                             centre.x, head.getBottom(), false));
    // A 2.4 px chamfer with the gradient, then a thin black outline just inside the edge.
    g.drawEllipse (head.reduced (1.2f), 2.4f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (head.reduced (0.3f), 0.8f);

    // Hexagon socket, sunk into the head.
    const auto socket = hexagon (centre, 15.5f, juce::degreesToRadians (15.0f));
    g.setColour (juce::Colour (0xff040405));
    g.fillPath (socket);

    {
        // The socket walls facing the light catch it: the lower right.
        juce::Graphics::ScopedSaveState state (g);
        // Clipped to the socket, only the inner half (3 px) of the 6 px stroke shows, as walls
        // inside the hole.
        g.reduceClipRegion (socket);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre.x - 8.0f, centre.y - 8.0f,
                                                 juce::Colour (0xff6a6a74), centre.x + 14.0f, centre.y + 14.0f, false));
        g.strokePath (socket, juce::PathStrokeType (6.0f));
        g.setColour (juce::Colour (0xff020203));
        // This smaller hexagon, shifted 1 px up and to the left, covers the centre. The lit band
        // is left only between radii 11 and 15.5, and it is widest on the lower right.
        g.fillPath (hexagon (centre.translated (-1.0f, -1.0f), 11.0f, juce::degreesToRadians (15.0f)));
    }

    // A sharp rim where the socket meets the head, lit at the top left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9a9aa4).withAlpha (0.8f), centre.x - 14.0f, centre.y - 14.0f,
                                             juce::Colours::black.withAlpha (0.6f), centre.x + 14.0f, centre.y + 14.0f, false));
    // At radius 16.3 the rim lies just outside the socket's 15.5, on the edge where the socket
    // meets the head.
    g.strokePath (hexagon (centre, 16.3f, juce::degreesToRadians (15.0f)), juce::PathStrokeType (1.3f));
    return image;
}
} // namespace Artwork
