#pragma once

#include "Corner.h"
#include "KernelParts.h"

namespace Kestrin
{
namespace Curves
{
// Odd: cubic below a threshold that falls with the drive, then a softly compressed excess
// limited by tanh. The two pieces do not meet at the threshold.
struct Diode
{
    explicit Diode (float drive) noexcept
        : gain (driveGain (drive)), threshold (0.28f * (1.0f - 0.75f * drive)), lowGain (0.15f + 0.35f * drive),
          knee (1.4f + drive), highGain (1.3f + 0.7f * drive), scale (outputScale (raw (gain)))
    {
    }

    Diode() = default;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tie (c.gain, c.threshold, c.lowGain, c.knee, c.highGain, c.scale);
    }

    [[gnu::always_inline]] float raw (float v) const noexcept
    {
        const float magnitude = std::abs (v);

        if (magnitude < threshold)
        {
            const float r = magnitude / std::max (threshold, 0.0001f);
            return lowGain * v * r * r;
        }

        const float e = magnitude - threshold;
        const float u = e / (1.0f + e * knee);
        const float limited = FastMath::tanh (highGain * (0.25f * threshold + u));
        return v >= 0.0f ? limited : -limited;
    }

    [[gnu::always_inline]] float operator() (float x) const noexcept { return raw (gain * x); }

    // In terms of v = gain x: the cubic below the threshold, then the upper piece's value,
    // slope and curvature where it starts.
    Corner corner() const noexcept
    {
        const float safeThreshold = std::max (threshold, 0.0001f);
        const float start = FastMath::tanh (highGain * 0.25f * threshold);
        const float falloff = 1.0f - start * start;
        Corner c;
        c.odd = true;
        c.threshold = threshold;
        c.cubic = lowGain / (safeThreshold * safeThreshold);
        c.jump = start;
        c.slope = highGain * falloff;
        c.curvature = -2.0f * highGain * falloff * (knee + highGain * start);
        return c;
    }

    float gain, threshold, lowGain, knee, highGain, scale;
};

// What the drive table keeps per step for the Diode: its curve and its corner, which the
// averaging qualities need too.
struct DiodeWithCorner
{
    explicit DiodeWithCorner (float shapedDrive) noexcept : curve (shapedDrive), corner (curve.corner()) {}
    DiodeWithCorner() = default;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tuple_cat (Diode::varyingOf (c.curve), Corner::varyingOf (c.corner));
    }

    Diode curve;
    Corner corner;
};
} // namespace Curves

// Diode: its curve alone, without memory. The averaging qualities correct its mean where its
// two pieces jump.
class DiodeKernel : public MemorylessKernel<Curves::Diode>
{
public:
    using Curve = Curves::Diode;
    using Entry = Curves::DiodeWithCorner;

    static constexpr ChoiceName name { "Diode", "DIODE" };
    // Without memory: its transfer is read point by point (no tone needed).
    static constexpr double transferTraceHz = 0.0;
    static constexpr int rampConstants (bool averages) noexcept
    {
        return (int) (averages ? Curves::numVarying<Entry> : Curves::numVarying<Curve>);
    }

    void block (float shapedDrive, float* const* channels, int numChannels, int numSamples, const KernelScratch&) noexcept;
    void averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels, int numSamples,
                   const KernelScratch& scratch) noexcept;
    void ramp (const float* const* constants, bool averages, const float* const* x, float* const* out, int numChannels, int from,
               int to, const KernelScratch&) noexcept;
};
} // namespace Kestrin
