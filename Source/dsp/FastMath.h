#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The transcendental functions of the audio path. Branch-free and inline, so that loops
// over samples vectorise; tests check every float they can be given against the standard
// library (abs. error of tanh below 1e-7, relative error of exp below 4e-7 and of pow
// below 5e-6 over the ranges the curves use).
namespace Kestrin::FastMath
{
namespace Detail
{
inline float fromBits (std::uint32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

inline std::uint32_t toBits (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// ln 2 split so that k * hi is exact for the k that exp can meet.
constexpr float ln2Hi = 0.693359375f;
constexpr float ln2Lo = -2.12194440e-4f;
constexpr float log2e = 1.44269504088896341f;
constexpr float roundingShifter = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer

// x = k ln2 + r with k a whole number and |r| <= ln2 / 2: what exp and expm1 work from.
struct Reduced
{
    float k, r;
};

[[gnu::always_inline]] inline Reduced reduce (float x) noexcept
{
    const float k = (x * log2e + roundingShifter) - roundingShifter;
    return { k, (x - k * ln2Hi) - k * ln2Lo };
}

// 2^k for a whole k in the normal range.
[[gnu::always_inline]] inline float twoToThe (float k) noexcept
{
    return fromBits ((std::uint32_t) ((std::int32_t) k + 127) << 23);
}
} // namespace Detail

// e^x, from 2^k times a degree-7 polynomial on |r| <= ln2 / 2. Saturates below -87 (to
// about 1.6e-38, never a subnormal) and above 88.
[[gnu::always_inline]] inline float exp (float x) noexcept
{
    using namespace Detail;
    const auto [k, r] = reduce (std::min (std::max (x, -87.0f), 88.0f));
    const float p =
        1.0f
        + r
              * (1.0f
                 + r
                       * (1.0f / 2.0f
                          + r
                                * (1.0f / 6.0f
                                   + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f)))))));
    return p * twoToThe (k);
}

// Natural logarithm of a positive number; anything at or below 1e-30 counts as 1e-30.
[[gnu::always_inline]] inline float log (float x) noexcept
{
    using namespace Detail;
    x = std::max (x, 1.0e-30f);
    const auto bits = toBits (x);
    // Mantissa in [sqrt(1/2), sqrt(2)): move the bits of the top half down one octave.
    const auto shifted = bits + (0x3f800000u - 0x3f3504f3u);
    const auto exponent = (float) ((std::int32_t) (shifted >> 23) - 127);
    const float m = fromBits ((shifted & 0x007fffffu) + 0x3f3504f3u);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return exponent * ln2Hi + (exponent * ln2Lo + series);
}

// base^exponent for a non-negative base (0 gives 0 for the positive exponents in use).
[[gnu::always_inline]] inline float pow (float base, float exponent) noexcept
{
    return exp (exponent * log (base));
}

// tanh(a) for a >= 0 given e = e^(2a): the exponential form away from zero, and near zero
// (where that form would cancel) the odd Taylor series to a^17, whose first omitted term
// stays below 4e-8 up to 0.625.
[[gnu::always_inline]] inline float tanhFromExp (float a, float e) noexcept
{
    const float far = 1.0f - 2.0f / (e + 1.0f);
    const float a2 = a * a;
    const float series =
        -1.0f / 3.0f
        + a2
              * (2.0f / 15.0f
                 + a2
                       * (-17.0f / 315.0f
                          + a2
                                * (62.0f / 2835.0f
                                   + a2
                                         * (-1382.0f / 155925.0f
                                            + a2
                                                  * (21844.0f / 6081075.0f
                                                     + a2 * (-929569.0f / 638512875.0f + a2 * (6404582.0f / 10854718875.0f)))))));
    const float near = a + a * a2 * series;
    return a < 0.625f ? near : far;
}

// e^x - 1 for x >= 0, with its relative precision near 0: 2^k (q + 1) - 1 for the q = e^r - 1
// that exp's reduction leaves (|r| <= ln2 / 2), from its series to r^8.
[[gnu::always_inline]] inline float expm1NonNegative (float x) noexcept
{
    using namespace Detail;
    const auto [k, r] = reduce (std::min (x, 88.0f));
    const float q =
        r
        + r * r
              * (1.0f / 2.0f
                 + r
                       * (1.0f / 6.0f
                          + r
                                * (1.0f / 24.0f
                                   + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f + r * (1.0f / 40320.0f)))))));
    const float twoToK = twoToThe (k);
    return twoToK * q + (twoToK - 1.0f);
}

// tanh for any x, as m / (m + 2) with m = e^(2|x|) - 1: one formula, precise near zero and
// away from it, so no second one is worked out and thrown away. Beyond |x| = 9 it is 1 to
// float precision.
[[gnu::always_inline]] inline float tanh (float x) noexcept
{
    const float m = expm1NonNegative (2.0f * std::min (std::abs (x), 9.0f));
    return std::copysign (m / (m + 2.0f), x);
}
} // namespace Kestrin::FastMath
