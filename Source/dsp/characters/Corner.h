#pragma once

#include "CurveMath.h"

#include <algorithm>
#include <cmath>

namespace Kestrin::Curves
{
// Where a curve is not smooth: a piecewise polynomial with the curve's own jump, slope and
// curvature at that place (a cubic below it for odd curves; above it, the curvature fading to
// a straight line over `taper`). The averaging qualities take each curve's mean over the step
// between two samples as the trapezoid of its two values plus `correction`: the part of the
// exact mean that the trapezoid misses, which is large only at these places and is exact for
// this polynomial. The curve minus the polynomial is smooth there (value, slope and curvature
// agree on both sides), so what is left folds back like a smooth curve.
struct Corner
{
    float threshold = 0.0f;                            // where the upper piece starts: |v| for odd curves, v otherwise
    float cubic = 0.0f;                                // the odd curves' c v^3 below the threshold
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
        v0 = std::clamp (v0, -limit, limit);
        v1 = std::clamp (v1, -limit, limit);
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
} // namespace Kestrin::Curves
