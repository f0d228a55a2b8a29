#pragma once

#include "KernelParts.h"

namespace Kestrin
{
namespace Curves
{
// A symmetric tanh followed by two one-pole smoothers that slow down as the drive rises.
struct Tape
{
    explicit Tape (float drive) noexcept
        : gain (driveGain (drive)), lagCoefficient (0.08f + 0.18f * drive), smoothCoefficient (0.5f * (0.35f - 0.18f * drive)),
          scale (outputScale (FastMath::tanh (gain)))
    {
    }

    // Its varying constants set one by one (a moving drive's, interpolated per sample).
    Tape() = default;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tie (c.gain, c.lagCoefficient, c.smoothCoefficient, c.scale);
    }

    // Split in two so that a block can run the memoryless part as one vectorised pass.
    [[gnu::always_inline]] float shape (float x) const noexcept { return FastMath::tanh (gain * x); }

    // For one sample, or for the channels side by side in the lanes of a vector.
    template <typename Sample>
    Sample smoothen (Sample shaped, Sample& lag, Sample& smooth) const noexcept
    {
        lag = (1.0f - lagCoefficient) * shaped + lagCoefficient * lag;
        smooth = smooth + smoothCoefficient * (lag - smooth);
        return smooth;
    }

    float operator() (float x, float& lag, float& smooth) const noexcept { return smoothen (shape (x), lag, smooth); }

    float gain, lagCoefficient, smoothCoefficient, scale;
};
} // namespace Curves

// Tape: its curve and its two smoothers per channel, one pair per phase of the rate ratio
// (Standard uses phase 0 alone), so that at every quality they see Standard's rate and their
// response in the band is Standard's.
class TapeKernel
{
public:
    using Curve = Curves::Tape;
    using Entry = Curves::Tape; // what the drive table keeps per step

    static constexpr ChoiceName name { "Tape", "TAPE" };
    // Its smoothers lag the signal, so its transfer is traced on a low tone.
    static constexpr double transferTraceHz = 50.0;
    static constexpr int rampConstants (bool) noexcept { return (int) Curves::numVarying<Entry>; }

    void prepare (const KernelSetup& setup) noexcept;
    void reset() noexcept;
    void takeMemoryOf (const TapeKernel& other) noexcept;

    float sample (float x, float shapedDrive, int channel) noexcept;
    void block (float shapedDrive, float* const* channels, int numChannels, int numSamples, const KernelScratch&) noexcept;
    void averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels, int numSamples,
                   const KernelScratch& scratch) noexcept;
    void ramp (const float* const* constants, bool averages, const float* const* x, float* const* out, int numChannels, int from,
               int to, const KernelScratch&) noexcept;

private:
    int phases = 1;
    float lag[maxPhases][2] {};
    float smooth[maxPhases][2] {};

    void smoothen (const Curve& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    template <int Phases>
    void smoothenPhases (const Curve& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    template <int Phases>
    void smoothenRampPhases (RampRows<Curves::numVarying<Entry>> k, float* const* channels, int numChannels, int from,
                             int to) noexcept;
};
} // namespace Kestrin
