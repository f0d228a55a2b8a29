#pragma once

#include "FastMath.h"
#include "FilterDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What the warmth stage is made of, wherever it runs (at the input rate in Standard, at the top
// rate in High and Best): its shaping constants from the smoothed warmth, its two bands and its
// two shelves.
namespace Kestrin::Warmth
{
// Below this blend the stage passes the signal as it is.
constexpr float skipThreshold = 0.00001f;
// The smoothed warmth's ramp, which the shelves glide along.
constexpr double rampSeconds = 0.05;

// The blend weight w, the drive g of the shaped copy and its normaliser, from the smoothed warmth
// (0 to 1).
struct Shape
{
    float blend, drive, scale;

    static Shape at (float value) noexcept
    {
        const float w = std::pow (value, 1.4f);
        const float g = juce::Decibels::decibelsToGain (14.0f * w);
        const float t = FastMath::tanh (g);
        return { w, g, t > 0.0001f ? 0.98f / t : 1.0f };
    }
};

// The 200 Hz low band and the 800 Hz band the shaped copy is made from.
inline std::array<double, 6> lowBand (double sampleRate)
{
    using namespace FilterDesign;
    return Make::makeLowPass (sampleRate, limitCorner (200.0, sampleRate), butterworthQ);
}

inline std::array<double, 6> midBand (double sampleRate)
{
    using namespace FilterDesign;
    return Make::makeBandPass (sampleRate, limitCorner (800.0, sampleRate), 1.0);
}

// The shelves at a warmth in percent: +2 dB at 120 Hz and -1.5 dB at 8 kHz at 100 %.
inline std::array<double, 6> lowShelf (double sampleRate, float percent)
{
    using namespace FilterDesign;
    const double w = juce::jmax (0.0f, percent) / 100.0;
    return Make::makeLowShelf (sampleRate, limitCorner (120.0, sampleRate), 0.6, juce::Decibels::decibelsToGain (2.0 * w));
}

inline std::array<double, 6> highShelf (double sampleRate, float percent)
{
    using namespace FilterDesign;
    const double w = juce::jmax (0.0f, percent) / 100.0;
    return Make::makeHighShelf (sampleRate, limitCorner (8000.0, sampleRate), 0.5, juce::Decibels::decibelsToGain (-1.5 * w));
}
} // namespace Kestrin::Warmth
