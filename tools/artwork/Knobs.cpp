#include "Artwork.h"

#include "gui/KestrinTheme.h"

#include <cmath>

namespace Artwork
{
namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

// Brightness (0 to 1) of lathe-turned steel at a radius and angle: fine concentric rings and
// the bow-tie sheen such a surface shows under one light.
struct TurnedSteel
{
    SmoothNoise fineRings { 4096, 0x7475726e };
    SmoothNoise coarseRings { 512, 0x72696e67 };
    SmoothNoise angularWobble { 64, 0x776f62 };

    float brightness (float radius, float angle) const
    {
        const auto wobble = 1.0f + 0.25f * angularWobble.at (angle / (2.0f * pi) * 64.0f);
        const auto rings = 0.055f * fineRings.at (radius * 1.7f) * wobble + 0.03f * coarseRings.at (radius * 0.22f);

        const auto main = std::pow (std::abs (std::cos (angle - juce::degreesToRadians (-135.0f))), 10.0f);
        const auto second = std::pow (std::abs (std::cos (angle - juce::degreesToRadians (-35.0f))), 24.0f);
        return 0.50f + 0.36f * main + 0.12f * second + rings;
    }
};

juce::Colour steel (float brightness, float alpha)
{
    const auto level = juce::jlimit (0.0f, 1.0f, brightness) * 255.0f;
    return juce::Colour (toLevel (level * 0.96f), toLevel (level * 0.97f), toLevel (level), alpha);
}

// Point at an angle measured clockwise from twelve o'clock.
juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

juce::Image drawMetalInsert()
{
    constexpr int size = 231;
    constexpr int samples = 3;
    juce::Image image (juce::Image::ARGB, size, size, true);

    const TurnedSteel surface;
    const auto centre = (float) size * 0.5f;
    const auto outer = (float) size * 0.5f;

    forEachPixel (image,
                  [&] (float px, float py, juce::Colour)
                  {
        float sum = 0.0f, coverage = 0.0f;

        for (int sy = 0; sy < samples; ++sy)
        {
            for (int sx = 0; sx < samples; ++sx)
            {
                const auto x = px - 0.5f + ((float) sx + 0.5f) / samples - centre;
                const auto y = py - 0.5f + ((float) sy + 0.5f) / samples - centre;
                const auto r = std::hypot (x, y);

                if (r > outer)
                    continue;

                const auto angle = std::atan2 (y, x);
                auto b = surface.brightness (r, angle);

                // A narrow chamfer at the edge: lit above, in shade below.
                const auto edge = smoothStep (outer - 5.0f, outer - 1.0f, r);
                if (edge > 0.0f)
                    b += edge * (-0.18f * y / r - 0.08f);

                sum += b;
                coverage += 1.0f;
            }
        }

        if (coverage == 0.0f)
            return juce::Colours::transparentBlack;

        return steel (sum / coverage, coverage / (samples * samples));
    });

    addGrain (image, 2.0f, 0x6772, [] (float, float) { return 1.0f; });
    return image;
}

juce::Image drawSmallKnobCap (const Lettering& lettering)
{
    constexpr int width = 816, height = 819;
    juce::Image image (juce::Image::ARGB, width, height, true);
    const juce::Point<float> centre ((float) width * 0.5f, (float) height * 0.5f);

    {
        juce::Graphics g (image);

        // The panel around the knob.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17171a), centre.x, 0.0f, juce::Colour (0xff0b0b0d), centre.x,
                                                 (float) height, false));
        g.fillAll();

        // Scale ticks: the lit part of the scale glows blue, the rest is grey.
        constexpr int tickCount = 33;
        const auto start = juce::degreesToRadians (-135.0f);
        const auto end = juce::degreesToRadians (135.0f);
        const auto blue = juce::Colour (0xff2f9bff);

        for (int i = 0; i < tickCount; ++i)
        {
            const auto angle = start + (end - start) * (float) i / (float) (tickCount - 1);
            const auto major = i % 4 == 0;
            const auto inner = polar (centre, 416.0f, angle);
            const auto outer = polar (centre, major ? 462.0f : 446.0f, angle);
            const juce::Line<float> tick (inner, outer);

            juce::Path tickPath;
            tickPath.addLineSegment (tick, 5.0f);

            if (angle < 0.0f)
            {
                // Lit ticks: a soft blue halo under a pale core.
                juce::DropShadow (blue.withAlpha (0.9f), 18, {}).drawForPath (g, tickPath);
                g.setColour (blue);
                g.strokePath (tickPath, juce::PathStrokeType (3.0f));
                g.setColour (juce::Colour (0xffb8e0ff));
                g.fillPath (tickPath);
            }
            else
            {
                g.setColour (juce::Colour (0xff5c5c63));
                g.fillPath (tickPath);
            }
        }

        // Scale legends, mostly beyond the picture's lower corners.
        for (auto [text, angle] : { std::pair { "MIN", -140.0f }, std::pair { "MAX", 140.0f } })
        {
            auto letters = lettering.textPath (text, 0.08f);
            const auto anchor = polar (centre, 545.0f, juce::degreesToRadians (angle));
            fitInto (letters, juce::Rectangle<float> (160.0f, 64.0f).withCentre (anchor), juce::Justification::centred);
            g.setColour (juce::Colour (0xff85858c));
            g.fillPath (letters);
        }

        // The cap sits on the panel with a soft shadow.
        const auto capRadius = 398.0f;
        const auto cap = juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (centre);
        juce::Path capPath;
        capPath.addEllipse (cap);
        juce::DropShadow (juce::Colours::black.withAlpha (0.9f), 22, { 0, 10 }).drawForPath (g, capPath);

        // Thin rim: satin metal, lit from above.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5a62), centre.x, cap.getY(), juce::Colour (0xff141416),
                                                 centre.x, cap.getBottom(), false));
        g.fillPath (capPath);

        // Dark groove, then the matte face, lighter towards the top.
        const auto groove = cap.reduced (11.0f);
        g.setColour (juce::Colour (0xff060607));
        g.fillEllipse (groove);

        const auto face = groove.reduced (4.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222226), centre.x, face.getY(), juce::Colour (0xff0d0d0f),
                                                 centre.x, face.getBottom(), false));
        g.fillEllipse (face);

        // Shade towards the edge of the face, so it reads as slightly domed.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre.x, centre.y - face.getHeight() * 0.05f,
                                                 juce::Colours::black.withAlpha (0.45f), centre.x, face.getY(), true));
        g.fillEllipse (face);

        // A broad, soft reflection of the room light on the upper half.
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.07f), centre.x, face.getY() + face.getHeight() * 0.18f,
                                    juce::Colours::transparentWhite, centre.x, face.getY() + face.getHeight() * 0.62f, true);
        g.setGradientFill (sheen);
        g.fillEllipse (face);

        // Bright lip on the rim's upper edge.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.45f), centre.x, cap.getY(),
                                                 juce::Colours::transparentWhite, centre.x, centre.y, false));
        g.drawEllipse (cap.reduced (1.5f), 3.0f);
    }

    // Matte grain on the face and rim; finer on the panel.
    const auto capRadius = 398.0f;
    addGrain (image, 3.0f, 0x636170,
              [&] (float x, float y) {
        return centre.getDistanceFrom ({ x, y }) < capRadius ? 1.0f : 0.45f;
    });
    return image;
}
} // namespace Artwork
