// The ideal of the design (IdealRender: the path in double, the saturation at 64 times the rate,
// an exact band limit) is a measure for the engine only if it is the same design: its band limit
// must be exact, and its tone must be the engine's at Best, where the engine's own fold-back is
// far below the harmonics compared.
#include "reference/IdealRender.h"
#include "reference/PeriodicResampler.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

// A -6 dBFS 1 kHz sine through the engine, analysed over 2 s from 0.5 s.
Kestrin::ToneAnalysis::Result engineTone (const EngineSettings& settings)
{
    KestrinEngine engine;
    prepareSettled (engine, settings, fs, 512);
    auto audio = makeSine (2, (int) (2.5 * fs), 1000.0, fs, 0.5f);
    processInBlocks (audio, 512, [&] (auto& block) { engine.process (block, false); });
    return Kestrin::ToneAnalysis::analyse (audio.getReadPointer (0) + (int) (0.5 * fs), (int) (2.0 * fs), fs, 1000.0);
}
} // namespace

TEST (IdealRender, TheBandLimitIsExactForAPeriodicSignal)
{
    // Two tones (and, in an even length, a line at the lower rate's Nyquist frequency), 45 and 48
    // samples long, taken up 64 times: the samples in between are the tones' own. Tones above that
    // Nyquist frequency added at the top rate vanish on the way down, which gives back the stretch.
    for (int length : { 45, 48 })
    {
        PeriodicResampler resampler (length, 64);
        const int high = 64 * length;
        const bool even = length % 2 == 0;
        const auto at = [length, even] (double t)
        {
            const double turn = juce::MathConstants<double>::twoPi * t / length;
            return 0.5 * std::sin (3.0 * turn + 0.3) + 0.25 * std::cos (17.0 * turn - 1.0)
                   + (even ? 0.1 * std::cos (0.5 * length * turn) : 0.0);
        };
        std::vector<double> low ((size_t) length), up ((size_t) high), down ((size_t) length);

        for (int i = 0; i < length; ++i)
            low[(size_t) i] = at (i);

        resampler.raise (low.data(), up.data());
        double worstUp = 0.0, worstDown = 0.0;

        for (int i = 0; i < high; ++i)
        {
            worstUp = std::max (worstUp, std::abs (up[(size_t) i] - at (i / 64.0)));
            const double turn = juce::MathConstants<double>::twoPi * i / high;
            up[(size_t) i] += 0.3 * std::sin ((length / 2 + 5) * turn) + 0.2 * std::sin ((high / 2 - 7) * turn);
        }

        resampler.lower (up.data(), down.data());

        for (int i = 0; i < length; ++i)
            worstDown = std::max (worstDown, std::abs (down[(size_t) i] - low[(size_t) i]));

        EXPECT_LT (worstUp, 1.0e-13) << length << " samples";
        EXPECT_LT (worstDown, 1.0e-13) << length << " samples";
    }
}

TEST (IdealRender, TheToneIsTheEnginesAtBest)
{
    // A -6 dBFS 1 kHz sine at 48 kHz, every character at drive 30 and 80 and warmth 0 and 25: the
    // THD and each of the second to fifth harmonics above -100 dBc within 0.5 dB of the engine's.
    int compared = 0;
    double worst = 0.0;

    for (auto type : allSaturationTypes())
    {
        for (float drive : { 30.0f, 80.0f })
        {
            for (float warmth : { 0.0f, 25.0f })
            {
                const EngineSettings settings { .drive = drive, .warmth = warmth, .type = type, .quality = Quality::Best };
                SCOPED_TRACE (std::string (nameOf (type)) + " at drive " + std::to_string ((int) drive) + ", warmth "
                              + std::to_string ((int) warmth));
                const auto ideal = renderIdeal (settings, { .frequency = 1000.0, .amplitude = 0.5, .sampleRate = fs });
                const auto engine = engineTone (settings);
                EXPECT_TRUE (ideal.settled) << "changing by " << ideal.change << " of its peak after " << ideal.seconds << " s";

                EXPECT_NEAR (toDecibels (engine.thd()), toDecibels (ideal.analysis.thd()), 0.5) << "THD";
                worst = std::max (worst, std::abs (toDecibels (engine.thd()) - toDecibels (ideal.analysis.thd())));

                for (int n = 2; n <= 5; ++n)
                {
                    if (ideal.analysis.harmonicDecibels (n) < -100.0)
                        continue;

                    EXPECT_NEAR (engine.harmonicDecibels (n), ideal.analysis.harmonicDecibels (n), 0.5) << "H" << n;
                    worst = std::max (worst, std::abs (engine.harmonicDecibels (n) - ideal.analysis.harmonicDecibels (n)));
                    ++compared;
                }
            }
        }
    }

    // The odd curves make no even harmonics, but every character makes a third and a fifth.
    EXPECT_GE (compared, 2 * 16);
    std::cout << "the engine at Best against the ideal: THD and harmonics within " << worst << " dB\n";
}

TEST (IdealRender, TheToolNamesWhatIsWrongWithItsArguments)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* complaint;
    };

    const juce::StringArray good { "--character", "tube", "--drive", "30", "--warmth", "0", "--frequency", "1000" };
    const auto with = [&good] (juce::StringArray changes)
    {
        auto arguments = good;

        for (int i = 0; i + 1 < changes.size(); i += 2)
        {
            const int at = arguments.indexOf (changes[i]);

            if (at >= 0)
                arguments.set (at + 1, changes[i + 1]);
            else
                arguments.addArray ({ changes[i], changes[i + 1] });
        }

        return arguments;
    };

    const Case cases[] = {
        { with ({ "--character", "fuzz" }), "unknown character \"fuzz\"" },
        { with ({ "--drive", "120" }), "--drive must lie between" },
        { with ({ "--warmth", "lots" }), "--warmth needs a number" },
        { with ({ "--frequency", "997.3" }), "does not repeat within" },
        { with ({ "--frequency", "30000" }), "--frequency must lie between" },
        { with ({ "--rate", "100" }), "--rate must lie between" },
        { with ({ "--factor", "3" }), "--factor must be an even whole number" },
        { { "--character", "tube", "--drive", "30", "--warmth", "0" }, "--frequency is missing" },
        { with ({ "--colour", "red" }), "unknown argument \"--colour\"" },
        { { "--character", "tube", "--drive", "30", "--warmth", "0", "--frequency" }, "--frequency needs a value" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (KESTRIN_IDEAL_PATH, c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.complaint)) << c.arguments.joinIntoString (" ") << ": " << run.output;
    }

    // And a good run prints every figure.
    const auto run = runTool (KESTRIN_IDEAL_PATH, good);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    for (const char* figure : { "fundamental", "THD", "H2", "H3", "H7", "aliasing" })
        EXPECT_TRUE (run.output.contains (figure)) << run.output;
}
