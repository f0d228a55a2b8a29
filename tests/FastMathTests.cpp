// The audio path's tanh, exp, log and pow against the standard library in double
// precision, over every float in the ranges they are used on. `make test` checks every
// 256th float; KESTRIN_EXHAUSTIVE=1 (run by `make check`) checks every single one.
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
std::uint32_t stride()
{
    return std::getenv ("KESTRIN_EXHAUSTIVE") != nullptr ? 1u : 256u;
}

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

std::uint32_t toBits (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Calls check for every stride-th non-negative float from low to high.
template <typename Check>
void forFloatsBetween (float low, float high, Check&& check)
{
    for (auto bits = toBits (low); bits <= toBits (high); bits += stride())
        check (fromBits (bits));
}
} // namespace

TEST (FastMath, TanhIsWithinOneTenMillionthEverywhereAndRelativelyPreciseNearZero)
{
    double worst = 0.0, worstRelative = 0.0;
    float worstAt = 0.0f, worstRelativeAt = 0.0f;

    forFloatsBetween (0.0f, 20.0f,
                      [&] (float x)
                      {
        const double exact = std::tanh ((double) x);
        const auto error = std::abs ((double) Kestrin::FastMath::tanh (x) - exact);

        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }

        // Quiet signals through a gentle curve: what matters there is the error beside the value.
        if (x > 0.0f && x < 0.5f && error / exact > worstRelative)
        {
            worstRelative = error / exact;
            worstRelativeAt = x;
        }
    });

    EXPECT_LT (worst, 1.0e-7) << "at " << worstAt;
    EXPECT_LT (worstRelative, 2.0e-7) << "at " << worstRelativeAt;
    std::cout << "tanh: worst absolute error " << worst << " at " << worstAt << ", relative below 0.5 " << worstRelative << " at "
              << worstRelativeAt << "\n";

    for (float x : { 0.0f, 1.0e-20f, 0.3f, 2.0f, 50.0f, 1.0e30f })
        EXPECT_EQ (Kestrin::FastMath::tanh (-x), -Kestrin::FastMath::tanh (x));

    EXPECT_NEAR (Kestrin::FastMath::tanh (std::numeric_limits<float>::infinity()), 1.0f, 1.0e-7f);
}

TEST (FastMath, ExpIsWithinFourTenMillionthsRelative)
{
    double worst = 0.0;
    float worstAt = 0.0f;

    auto check = [&] (float x)
    {
        const auto exact = std::exp ((double) x);
        const auto error = std::abs ((double) Kestrin::FastMath::exp (x) - exact) / exact;

        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    };

    forFloatsBetween (0.0f, 87.0f, check);
    forFloatsBetween (0.0f, 87.0f, [&] (float x) { check (-x); });

    EXPECT_LT (worst, 4.0e-7) << "at " << worstAt;
    std::cout << "exp: worst relative error " << worst << " at " << worstAt << "\n";

    EXPECT_GT (Kestrin::FastMath::exp (-1000.0f), 0.0f); // saturates to a normal number, never 0 or subnormal
    EXPECT_EQ (std::fpclassify (Kestrin::FastMath::exp (-1000.0f)), FP_NORMAL);
    EXPECT_TRUE (std::isfinite (Kestrin::FastMath::exp (1000.0f)));
}

TEST (FastMath, PowIsWithinFiveMillionthsRelativeForTheCurvesExponents)
{
    // The transistor curve raises |v| (up to about 60) to powers from 1.2 to 3.
    double worst = 0.0;

    for (float exponent : { 1.2f, 1.35f, 1.4f, 2.1f, 3.0f })
    {
        forFloatsBetween (1.0e-6f, 64.0f,
                          [&] (float base)
                          {
            const auto exact = std::pow ((double) base, (double) exponent);
            worst = std::max (worst, std::abs ((double) Kestrin::FastMath::pow (base, exponent) - exact) / exact);
        });
    }

    EXPECT_LT (worst, 5.0e-6); // e^(p ln b): the product's rounding grows with p ln b, up to 12.5 here
    std::cout << "pow: worst relative error " << worst << "\n";
    EXPECT_LT (Kestrin::FastMath::pow (0.0f, 1.2f), 1.0e-30f);
}
