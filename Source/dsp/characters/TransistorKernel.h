#pragma once

#include "KernelParts.h"

namespace Kestrin
{
namespace Curves
{
// Odd: hard compression of large values through v / (1 + |v|^p), plus a cubic term.
struct Transistor
{
    explicit Transistor (float drive) noexcept
        : gain (driveGain (drive)), power (1.2f + 1.8f * drive), cubic (0.18f * drive), scale (outputScale (raw (gain)))
    {
    }

    Transistor() = default;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tie (c.gain, c.power, c.cubic, c.scale);
    }

    [[gnu::always_inline]] float raw (float v) const noexcept { return limit (compressRaw (v)); }

    [[gnu::always_inline]] float operator() (float x) const noexcept { return raw (gain * x); }

    // The same in two steps, limit (compress (x)), so that a block can run each as a pass of
    // its own: one chain of both per sample is too long for the processor to overlap samples.
    [[gnu::always_inline]] float compress (float x) const noexcept { return compressRaw (gain * x); }

    [[gnu::always_inline]] static float limit (float compressed) noexcept { return FastMath::tanh (compressed); }

    // In terms of v = gain x.
    [[gnu::always_inline]] float compressRaw (float v) const noexcept
    {
        return v / (1.0f + FastMath::pow (std::abs (v), power)) + cubic * v * v * v;
    }

    float gain, power, cubic, scale;
};
} // namespace Curves

// Transistor: its curve alone, without memory.
class TransistorKernel : public MemorylessKernel<Curves::Transistor>
{
public:
    using Curve = Curves::Transistor;
    using Entry = Curves::Transistor;

    static constexpr ChoiceName name { "Transistor", "TRANS" };
    // Without memory: its transfer is read point by point (no tone needed).
    static constexpr double transferTraceHz = 0.0;
    static constexpr int rampConstants (bool) noexcept { return (int) Curves::numVarying<Entry>; }

    void block (float shapedDrive, float* const* channels, int numChannels, int numSamples, const KernelScratch&) noexcept;
    void averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels, int numSamples,
                   const KernelScratch& scratch) noexcept;
    void ramp (const float* const* constants, bool averages, const float* const* x, float* const* out, int numChannels, int from,
               int to, const KernelScratch&) noexcept;
};
} // namespace Kestrin
