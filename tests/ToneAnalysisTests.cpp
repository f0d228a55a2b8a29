// The measure every fold-back figure rests on: the transform against the plain sum, and a
// tone with known harmonics and known other tones read back to the hundredth of a dB.
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Kestrin;

TEST (ToneAnalysis, TheTransformIsThePlainSumAtEveryLength)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (int n : { 1, 2, 7, 12, 30, 49, 97, 360, 1000 })
    {
        std::vector<std::complex<double>> input ((size_t) n);

        for (auto& x : input)
            x = { uniform (random), uniform (random) };

        const auto fast = ToneAnalysis::transform (input);
        double worst = 0.0;

        for (int k = 0; k < n; ++k)
        {
            std::complex<double> sum;

            for (int j = 0; j < n; ++j)
                sum += input[(size_t) j] * std::polar (1.0, -2.0 * M_PI * (double) ((long long) j * k % n) / n);

            worst = std::max (worst, std::abs (sum - fast[(size_t) k]));
        }

        EXPECT_LT (worst, 1.0e-10 * n) << "length " << n;
    }
}

TEST (ToneAnalysis, ReadsBackKnownHarmonicsAndOtherTones)
{
    // 4 s at 48 kHz of a 5 kHz tone at -6 dBFS, its second and third harmonics at -30 and
    // -40 dBc, a fourth above the band, and two other tones at -70 and -85 dBc, one of them
    // 7 Hz from a harmonic (outside the 6 Hz guard).
    constexpr double fs = 48000.0;
    constexpr int n = 192000;
    struct Tone
    {
        double frequency, dbc;
    };
    const Tone tones[] = { { 10000.0, -30.0 }, { 15000.0, -40.0 }, { 20500.0, -20.0 }, { 3000.25, -70.0 }, { 10007.0, -85.0 } };
    std::vector<float> samples ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        double x = 0.5 * std::sin (2.0 * M_PI * 5000.0 * i / fs);

        for (const auto& t : tones)
            x += 0.5 * std::pow (10.0, t.dbc / 20.0) * std::sin (2.0 * M_PI * t.frequency * i / fs + 1.0);

        samples[(size_t) i] = (float) x;
    }

    const auto result = ToneAnalysis::analyse (samples.data(), n, fs, 5000.0);
    EXPECT_NEAR (result.thd(), std::sqrt (1.0e-3 + 1.0e-4), 1.0e-5);
    EXPECT_NEAR (result.otherDecibels(), 10.0 * std::log10 (1.0e-7 + std::pow (10.0, -8.5)), 0.01);

    EXPECT_THROW (ToneAnalysis::analyse (samples.data(), n - 1, fs, 5000.0), std::invalid_argument);
}
