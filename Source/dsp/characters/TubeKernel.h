#pragma once

#include "../BiquadPair.h"
#include "Corner.h"
#include "KernelParts.h"

namespace Kestrin
{
namespace Curves
{
// Asymmetric: an exponential knee for the positive side, a gentler tanh for the negative,
// plus a bias and a square term for even harmonics. This is the curve before its
// DC-blocking high-pass, which the kernel owns.
struct Tube
{
    explicit Tube (float shapedDrive) noexcept
        : drive (shapedDrive), gain (driveGain (shapedDrive)), positiveSlope (1.1f + 0.4f * shapedDrive),
          negativeSlope (0.75f + 0.25f * shapedDrive), scale (outputScale (1.0f - FastMath::exp (-1.2f * gain)))
    {
    }

    Tube() = default;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tie (c.drive, c.gain, c.positiveSlope, c.negativeSlope, c.scale);
    }

    // Split in two so that a block can run the bias recursion first and then the curve
    // itself as one vectorised pass.
    template <typename Sample>
    Sample drivePoint (Sample x, Sample& bias) const noexcept
    {
        bias = biasKeep * bias + biasTake * x;
        return drivePointWithBias (x, bias);
    }

    template <typename Sample>
    [[gnu::always_inline]] Sample drivePointWithBias (Sample x, Sample bias) const noexcept
    {
        return gain * x + 0.25f * drive * bias + 0.08f * drive * x;
    }

    // The bias is a slow running average of the input.
    static constexpr float biasKeep = 0.9995f, biasTake = 0.0005f;

    [[gnu::always_inline]] float shape (float t, float x) const noexcept
    {
        // One exponential serves both sides: e^(-slope t) above zero, e^(2 |slope t|) for the tanh below.
        const bool positive = t >= 0.0f;
        const float a = std::min (std::abs (negativeSlope * t), 9.0f);
        const float e = FastMath::exp (positive ? -positiveSlope * t : 2.0f * a);
        const float h = positive ? 1.0f - e : -FastMath::tanhFromExp (a, e);
        return h + 0.1f * drive * x * x;
    }

    float operator() (float x, float& bias) const noexcept { return shape (drivePoint (x, bias), x); }

    // At t = 0 the two sides meet with different slopes (and curvatures).
    Corner corner() const noexcept
    {
        Corner c;
        c.slope = positiveSlope - negativeSlope;
        c.curvature = -positiveSlope * positiveSlope;
        return c;
    }

    float drive, gain, positiveSlope, negativeSlope, scale;
};
} // namespace Curves

// Tube: its curve, the bias (a slow running average of the input) and the DC-blocking
// high-pass after it. At Standard the memory acts per sample at twice the rate; at a higher
// rate the bias keeps the same time constant and there is a high-pass per phase of the rate
// ratio, each seeing Standard's rate. The averaging qualities correct the curve's mean at its
// corner, where its two sides meet.
class TubeKernel
{
public:
    using Curve = Curves::Tube;
    using Entry = Curves::Tube;

    static constexpr ChoiceName name { "Tube", "TUBE" };
    // Its DC blocker acts around 40 Hz, so its transfer is traced on a tone well above.
    static constexpr double transferTraceHz = 1000.0;
    static constexpr int rampConstants (bool) noexcept { return (int) Curves::numVarying<Entry>; }

    void prepare (const KernelSetup& setup) noexcept;
    void reset() noexcept;
    void takeMemoryOf (const TubeKernel& other) noexcept;

    float sample (float x, float shapedDrive, int channel) noexcept;
    void block (float shapedDrive, float* const* channels, int numChannels, int numSamples,
                const KernelScratch& scratch) noexcept;
    void averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels, int numSamples,
                   const KernelScratch& scratch) noexcept;
    void ramp (const float* const* constants, bool averages, const float* const* x, float* const* out, int numChannels, int from,
               int to, const KernelScratch& scratch) noexcept;

private:
    int phases = 1;
    float bias[2] {};
    float biasKeep = 0.0f, biasTake = 0.0f;
    BiquadPair highpass[maxPhases]; // per phase (Standard uses the first)

    void findDrivePoints (const Curve& curve, const float* const* x, float* const* drivePoints, int numChannels,
                          int numSamples) noexcept;
    void blockDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept;
    template <int Phases>
    void blockDcPhases (float scale, float* const* channels, int numChannels, int numSamples) noexcept;
    void findBiasRamp (const float* const* x, float* const* biasRows, int numChannels, int from, int to) noexcept;
    void blockDcRamp (RampRows<Curves::numVarying<Entry>> k, float* const* channels, int numChannels, int from, int to) noexcept;
};
} // namespace Kestrin
