#pragma once

#include "../FastMath.h"

#include <cmath>
#include <tuple>
#include <utility>

// What every character's curve shares: the drive's gain, the output scale that brings the
// curve's reference level to 0.98, and the interpolation of the constants that change with
// the drive. Each curve is built from the shaped drive (0 to 1): what depends on the drive
// alone is worked out once, at construction.
namespace Kestrin::Curves
{
// 24 dB at full drive (nothing below -100 dB, as the framework's decibelsToGain has it).
inline float driveGain (float drive) noexcept
{
    const float decibels = 24.0f * drive;
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

// A vanishing normaliser leaves the curve as it is.
inline float outputScale (float normaliser) noexcept
{
    return std::abs (normaliser) > 0.0001f ? 0.98f / normaliser : 1.0f;
}

// A constant between its values at two neighbouring drives; `between` takes every constant
// this way, so that a moving drive needs no power, exponential or tanh per sample.
inline float lerp (float a, float b, float t) noexcept
{
    return a + t * (b - a);
}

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

// A curve from its varying constants in rows, one value per top-rate sample: those at `s`,
// starting at row `first`.
template <typename Curve, std::size_t first = 0, typename Rows, std::size_t... I>
[[gnu::always_inline]] inline Curve fromRows (const Rows& rows, int s, std::index_sequence<I...>) noexcept
{
    Curve c {};
    const auto out = Curve::varyingOf (c);
    ((std::get<I> (out) = rows[first + I][s]), ...);
    return c;
}

template <typename Curve, std::size_t first = 0, typename Rows>
[[gnu::always_inline]] inline Curve fromRows (const Rows& rows, int s) noexcept
{
    return fromRows<Curve, first> (rows, s, std::make_index_sequence<numVarying<Curve>> {});
}
} // namespace Kestrin::Curves
