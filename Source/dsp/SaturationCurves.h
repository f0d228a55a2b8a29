#pragma once

#include "FastMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The four saturation curves, one sample at a time. Each is built from the shaped drive
// (0 to 1): what depends on the drive alone is worked out once, at construction, and
// `scale` brings the curve's reference level to 0.98.
namespace Kestrin::Curves
{
inline float driveGain (float drive) noexcept { return juce::Decibels::decibelsToGain (24.0f * drive); }

// A vanishing normaliser leaves the curve as it is.
inline float outputScale (float normaliser) noexcept
{
    return std::abs (normaliser) > 0.0001f ? 0.98f / normaliser : 1.0f;
}

// A symmetric tanh followed by two one-pole smoothers that slow down as the drive rises.
struct Tape
{
    explicit Tape (float drive) noexcept
        : gain (driveGain (drive)),
          lagCoefficient (0.08f + 0.18f * drive),
          smoothCoefficient (0.5f * (0.35f - 0.18f * drive)),
          scale (outputScale (FastMath::tanh (gain)))
    {
    }

    // Split in two so that a block can run the memoryless part as one vectorised pass.
    float shape (float x) const noexcept { return FastMath::tanh (gain * x); }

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

// Asymmetric: an exponential knee for the positive side, a gentler tanh for the negative,
// plus a bias and a square term for even harmonics. This is the curve before its
// DC-blocking high-pass, which the engine owns.
struct Tube
{
    explicit Tube (float shapedDrive) noexcept
        : drive (shapedDrive),
          gain (driveGain (shapedDrive)),
          positiveSlope (1.1f + 0.4f * shapedDrive),
          negativeSlope (0.75f + 0.25f * shapedDrive),
          scale (outputScale (1.0f - FastMath::exp (-1.2f * gain)))
    {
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
    Sample drivePointWithBias (Sample x, Sample bias) const noexcept
    {
        return gain * x + 0.25f * drive * bias + 0.08f * drive * x;
    }

    // The bias is a slow running average of the input.
    static constexpr float biasKeep = 0.9995f, biasTake = 0.0005f;

    float shape (float t, float x) const noexcept
    {
        // One exponential serves both sides: e^(-slope t) above zero, e^(2 |slope t|) for the tanh below.
        const bool positive = t >= 0.0f;
        const float a = std::min (std::abs (negativeSlope * t), 9.0f);
        const float e = FastMath::exp (positive ? -positiveSlope * t : 2.0f * a);
        const float h = positive ? 1.0f - e : -FastMath::tanhFromExp (a, e);
        return h + 0.1f * drive * x * x;
    }

    float operator() (float x, float& bias) const noexcept { return shape (drivePoint (x, bias), x); }

    float drive, gain, positiveSlope, negativeSlope, scale;
};

// Odd: hard compression of large values through v / (1 + |v|^p), plus a cubic term.
struct Transistor
{
    explicit Transistor (float drive) noexcept
        : gain (driveGain (drive)),
          power (1.2f + 1.8f * drive),
          cubic (0.18f * drive),
          scale (outputScale (raw (gain)))
    {
    }

    float raw (float v) const noexcept
    {
        return FastMath::tanh (v / (1.0f + FastMath::pow (std::abs (v), power)) + cubic * v * v * v);
    }

    float operator() (float x) const noexcept { return raw (gain * x); }

    float gain, power, cubic, scale;
};

// Odd: cubic below a threshold that falls with the drive, then a softly compressed excess
// limited by tanh. The two pieces do not meet at the threshold.
struct Diode
{
    explicit Diode (float drive) noexcept
        : gain (driveGain (drive)),
          threshold (0.28f * (1.0f - 0.75f * drive)),
          lowGain (0.15f + 0.35f * drive),
          knee (1.4f + drive),
          highGain (1.3f + 0.7f * drive),
          scale (outputScale (raw (gain)))
    {
    }

    float raw (float v) const noexcept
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

    float operator() (float x) const noexcept { return raw (gain * x); }

    float gain, threshold, lowGain, knee, highGain, scale;
};
// The warmth stage's shaped copy: a driven tanh of the signal, a saturated low band, and
// the part of the 800 Hz band that tanh takes away (small for small signals).
inline float warmth (float x, float lowBand, float midBand, float blend, float drive) noexcept
{
    return 0.75f * FastMath::tanh (drive * x) + 0.2f * FastMath::tanh ((1.0f + 3.0f * blend) * lowBand)
           + 0.35f * blend * (midBand - FastMath::tanh (midBand));
}
} // namespace Kestrin::Curves
