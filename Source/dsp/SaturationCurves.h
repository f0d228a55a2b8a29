#pragma once

#include "FastMath.h"

#include <tuple>
#include <utility>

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

// A constant between its values at two neighbouring drives; `between` takes every constant
// this way, so that a moving drive needs no power, exponential or tanh per sample.
inline float lerp (float a, float b, float t) noexcept { return a + t * (b - a); }

// Each curve names the constants that change with the drive once, in `varyingOf`: what
// `between` interpolates and what a moving drive keeps in its arrays, in that order.
template <typename Curve>
inline constexpr std::size_t numVarying = std::tuple_size_v<decltype (Curve::varyingOf (std::declval<Curve&>()))>;

template <typename Curve, std::size_t... I>
[[gnu::always_inline]] inline void lerpVarying (Curve& c, const Curve& a, const Curve& b, float t,
                                                std::index_sequence<I...>) noexcept
{
    const auto out = Curve::varyingOf (c);
    const auto from = Curve::varyingOf (a), to = Curve::varyingOf (b);
    ((std::get<I> (out) = lerp (std::get<I> (from), std::get<I> (to), t)), ...);
}

// The curve at `t` of the way from `a` to `b`; what does not vary is `a`'s.
template <typename Curve>
[[gnu::always_inline]] inline Curve between (const Curve& a, const Curve& b, float t) noexcept
{
    Curve c = a;
    lerpVarying (c, a, b, t, std::make_index_sequence<numVarying<Curve>> {});
    return c;
}

// Where a curve is not smooth: a piecewise polynomial with the curve's own jump, slope and
// curvature at that place (a cubic below it for odd curves; above it, the curvature fading to
// a straight line over `taper`). The averaging qualities take each curve's mean over the step
// between two samples as the trapezoid of its two values plus `correction`: the part of the
// exact mean that the trapezoid misses, which is large only at these places and is exact for
// this polynomial. The curve minus the polynomial is smooth there (value, slope and curvature
// agree on both sides), so what is left folds back like a smooth curve.
struct Corner
{
    float threshold = 0.0f;            // where the upper piece starts: |v| for odd curves, v otherwise
    float cubic = 0.0f;                // the odd curves' c v^3 below the threshold
    float jump = 0.0f, slope = 0.0f, curvature = 0.0f; // of the upper piece at the threshold
    bool odd = false;

    // Long enough for the curvature to fade as slowly as the curves' own does near their
    // corners (about half a unit of v), short enough that the polynomial stays small.
    static constexpr float taper = 0.5f;

    // Values beyond this count as this (far beyond any drive's range), so that no huge input
    // loses the correction to rounding.
    static constexpr float limit = 256.0f;

    template <typename Self>
    static auto varyingOf (Self& c) noexcept
    {
        return std::tie (c.threshold, c.cubic, c.jump, c.slope, c.curvature);
    }

    // The upper piece, e >= 0 above the threshold.
    [[gnu::always_inline]] float upper (float e) const noexcept
    {
        const float c = std::min (e, taper);
        return jump + slope * e + curvature * (c * c * (0.5f - c * (1.0f / (6.0f * taper))) + 0.5f * taper * (e - c));
    }

    // Mean over [v0, v1] minus the mean of the two ends; 0 for v0 == v1. Each piece's mean
    // over its share of the step is its value at the middle plus length^2 / 24 times its
    // second derivative there (exact up to cubics). Both means are taken of the polynomial
    // less the straight line with its far slope, which changes neither (they are exact for
    // straight lines) but keeps every value small; and the shares are measured where the
    // samples are, so a step within one piece is all of it. So float keeps its precision for
    // any step and any input. Branch-free, so that loops over samples vectorise.
    [[gnu::always_inline]] float correction (float v0, float v1) const noexcept
    {
        v0 = juce::jlimit (-limit, limit, v0);
        v1 = juce::jlimit (-limit, limit, v1);
        const float lo = std::min (v0, v1), hi = std::max (v0, v1), length = hi - lo;
        const float inverse = 1.0f / (length > 0.0f ? length : 1.0f);
        const float farSlope = slope + 0.5f * curvature * taper;
        const float bendEnd = threshold + taper;

        // Where the upper piece bends and where it is straight, on the upper side.
        const auto bent = Part::of (lo, hi, threshold, bendEnd);
        float sum = bent.length * bentMean (bent.middle - threshold, bent.length, farSlope)
                    + Part::of (lo, hi, bendEnd, limit).length * straightMean (farSlope);

        if (odd)
        {
            // The mirror image below zero, and the cubic between.
            const auto mirrored = Part::of (lo, hi, -bendEnd, -threshold);
            sum -= mirrored.length * bentMean (-mirrored.middle - threshold, mirrored.length, farSlope)
                   + Part::of (lo, hi, -limit, -bendEnd).length * straightMean (farSlope);
            const auto inside = Part::of (lo, hi, -threshold, threshold);
            const float m = inside.middle;
            sum += inside.length * (cubic * m * (m * m + 0.25f * inside.length * inside.length) - farSlope * m);
        }
        else
        {
            const auto below = Part::of (lo, hi, -limit, threshold);
            sum -= below.length * farSlope * below.middle;
        }

        const float ends = 0.5f * (lessFarLine (v0, farSlope) + lessFarLine (v1, farSlope));
        return length > 0.0f ? inverse * sum - ends : 0.0f;
    }

private:
    // The part of [lo, hi] within [from, to]: its length and middle.
    struct Part
    {
        float length, middle;

        [[gnu::always_inline]] static Part of (float lo, float hi, float from, float to) noexcept
        {
            const float a = std::max (lo, from), b = std::min (hi, to);
            return { std::max (b - a, 0.0f), 0.5f * (a + b) };
        }
    };

    // The polynomial at v less the far line, piece by piece so that nothing large cancels.
    [[gnu::always_inline]] float lessFarLine (float v, float farSlope) const noexcept
    {
        const float magnitude = odd ? std::abs (v) : v;
        const float e = std::min (magnitude - threshold, taper);
        const float above = magnitude < threshold + taper ? bentMean (e, 0.0f, farSlope) : straightMean (farSlope);
        const float below = odd ? cubic * (v * v * v) - farSlope * v : -farSlope * v;
        return magnitude >= threshold ? (odd && v < 0.0f ? -above : above) : below;
    }

    // Over a part of the bending stretch (its middle e above the threshold), less the far line.
    [[gnu::always_inline]] float bentMean (float e, float length, float farSlope) const noexcept
    {
        return jump + slope * e + curvature * e * e * (0.5f - e * (1.0f / (6.0f * taper)))
               + length * length * (1.0f / 24.0f) * curvature * (1.0f - e * (1.0f / taper)) - farSlope * (threshold + e);
    }

    // Over any part of the straight stretch, less the far line: the same everywhere.
    [[gnu::always_inline]] float straightMean (float farSlope) const noexcept
    {
        return upper (taper) - farSlope * (threshold + taper);
    }
};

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

    // From constants worked out elsewhere (a moving drive's, interpolated per sample).
    Tape (float gainToUse, float lag, float smooth, float scaleToUse) noexcept
        : gain (gainToUse), lagCoefficient (lag), smoothCoefficient (smooth), scale (scaleToUse)
    {
    }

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

    Tube (float shapedDrive, float gainToUse, float positive, float negative, float scaleToUse) noexcept
        : drive (shapedDrive), gain (gainToUse), positiveSlope (positive), negativeSlope (negative), scale (scaleToUse)
    {
    }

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

    Transistor (float gainToUse, float powerToUse, float cubicToUse, float scaleToUse) noexcept
        : gain (gainToUse), power (powerToUse), cubic (cubicToUse), scale (scaleToUse)
    {
    }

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

    Diode (float gainToUse, float thresholdToUse, float low, float kneeToUse, float high, float scaleToUse) noexcept
        : gain (gainToUse), threshold (thresholdToUse), lowGain (low), knee (kneeToUse), highGain (high), scale (scaleToUse)
    {
    }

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
// The warmth stage's shaped copy: a driven tanh of the signal, a saturated low band, and
// the part of the 800 Hz band that tanh takes away (small for small signals).
[[gnu::always_inline]] inline float warmth (float x, float lowBand, float midBand, float blend, float drive) noexcept
{
    return 0.75f * FastMath::tanh (drive * x) + 0.2f * FastMath::tanh ((1.0f + 3.0f * blend) * lowBand)
           + 0.35f * blend * (midBand - FastMath::tanh (midBand));
}
} // namespace Kestrin::Curves
