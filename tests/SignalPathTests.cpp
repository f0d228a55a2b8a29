// The signal path as an ear judges it: stable for seconds at every sample rate, a mix knob
// that crossfades instead of combing, no tones that are not in the input, and switches that
// do not click.
#include "dsp/KestrinEngine.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
constexpr int blockSize = 512;

double toDecibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-30)); }

// A steady sine, or a spread of tones from 50 Hz to 3 kHz with fixed random phases: noise with
// the same spectrum at every sample rate, so that levels compare across rates. All are whole
// numbers of hertz, so every second of input is the same.
struct TestSignal
{
    enum Kind { sine440, tones };

    TestSignal (Kind kindToMake, double sampleRateToUse) : kind (kindToMake), sampleRate (sampleRateToUse)
    {
        juce::Random random (11);

        for (double f = 50.0; f <= 3000.0; f *= 1.25)
            spread.push_back ({ std::round (f), juce::MathConstants<double>::twoPi * random.nextDouble() });
    }

    float at (juce::int64 n) const
    {
        const double t = (double) n / sampleRate;

        if (kind == sine440)
            return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)); // -6 dBFS

        double sum = 0.0;

        for (auto [frequency, phase] : spread)
            sum += std::sin (juce::MathConstants<double>::twoPi * frequency * t + phase);

        return (float) (0.06 * sum);
    }

    Kind kind;
    double sampleRate;
    std::vector<std::pair<double, double>> spread;
};

struct SecondByLevels
{
    std::vector<double> rms, peak;
    bool finite = true;
};

SecondByLevels renderSeconds (const EngineSettings& settings, Quality quality, double sampleRate, TestSignal::Kind kind, int seconds)
{
    KestrinEngine engine;
    prepareSettled (engine, settings, sampleRate, blockSize);
    engine.setQuality (quality);
    engine.jumpToTargets();
    const TestSignal signal (kind, sampleRate);
    const auto samplesPerSecond = (juce::int64) std::llround (sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);

    // Every second of the input is the same: worked out once.
    std::vector<float> oneSecond ((size_t) samplesPerSecond);

    for (juce::int64 i = 0; i < samplesPerSecond; ++i)
        oneSecond[(size_t) i] = signal.at (i);

    SecondByLevels levels;
    double sumSquares = 0.0, peak = 0.0;
    juce::int64 n = 0, inThisSecond = 0;

    while ((int) levels.rms.size() < seconds)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = oneSecond[(size_t) ((n + i) % samplesPerSecond)];
            block.setSample (0, i, x);
            block.setSample (1, i, -0.8f * x);
        }

        engine.process (block, false);

        for (int i = 0; i < blockSize && (int) levels.rms.size() < seconds; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const double y = block.getSample (ch, i);
                levels.finite &= std::isfinite (y);
                sumSquares += y * y;
                peak = std::max (peak, std::abs (y));
            }

            if (++inThisSecond == samplesPerSecond)
            {
                levels.rms.push_back (std::sqrt (sumSquares / (2.0 * (double) samplesPerSecond)));
                levels.peak.push_back (peak);
                sumSquares = peak = 0.0;
                inThisSecond = 0;
            }
        }

        n += blockSize;
    }

    return levels;
}

// Largest sample-to-sample step of the left channel after the first 100 ms.
float largestStep (const juce::AudioBuffer<float>& audio, int from)
{
    float largest = 0.0f;

    for (int i = std::max (from, 1); i < audio.getNumSamples(); ++i)
        largest = std::max (largest, std::abs (audio.getSample (0, i) - audio.getSample (0, i - 1)));

    return largest;
}
} // namespace

//==============================================================================
TEST (SignalPathStability, EveryRateHoldsItsLevelForFiveSecondsInEveryQuality)
{
    // The slowest filters (5 Hz, 20 Hz) are where precision runs out first at high rates; a
    // runaway there can take seconds to build, so every rate runs five seconds in every
    // quality and each second is measured.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitised debug build runs some thirty times slower: the same paths, on the rates at
    // both ends and the usual ones, for three seconds.
    const std::vector<double> rates { 8000, 44100, 48000, 96000, 384000 };
    constexpr int seconds = 3;
#else
    const std::vector<double> rates { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
    constexpr int seconds = 5;
#endif

    struct Case
    {
        const char* name;
        EngineSettings settings;
    };

    std::vector<Case> cases { { "defaults", { .warmth = 25, .subProtection = true } } };

    for (auto type : { SaturationType::Tape, SaturationType::Tube, SaturationType::Transistor, SaturationType::Diode })
    {
        cases.push_back ({ "all up", { .drive = 100, .warmth = 100, .gainDb = 24, .lowCut = 500, .type = type, .subProtection = true } });
        cases.push_back ({ "halfway", { .drive = 60, .warmth = 50, .mix = 50, .highCut = 8000, .type = type, .subProtection = true } });
    }

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (const auto& c : cases)
        {
            for (auto kind : { TestSignal::sine440, TestSignal::tones })
            {
                const auto at48k = renderSeconds (c.settings, quality, 48000.0, kind, seconds);

                for (auto rate : rates)
                {
                    const auto levels = rate == 48000.0 ? at48k : renderSeconds (c.settings, quality, rate, kind, seconds);
                    SCOPED_TRACE (std::string (c.name) + ", type " + nameOf (c.settings.type) + ", "
                                  + (kind == TestSignal::sine440 ? "sine" : "tones") + ", " + std::to_string ((int) rate) + " Hz, "
                                  + nameOf (quality));
                    ASSERT_TRUE (levels.finite);

                    // Steady from the second second to the last (the first holds the start-up).
                    for (int second = 2; second < seconds; ++second)
                    {
                        EXPECT_NEAR (toDecibels (levels.rms[(size_t) second] / levels.rms[1]), 0.0, 0.25) << "second " << second + 1;
                        EXPECT_LT (levels.peak[(size_t) second], levels.peak[1] * 1.06) << "second " << second + 1;
                    }

                    // The tape curve's two smoothers act per oversampled sample, so their corners move
                    // with the rate: by design, Tape's top end darkens at low rates and opens up at
                    // high ones (up to about 10 dB on these signals at 8 kHz, 3.5 dB at 384 kHz).
                    const bool rateShapesTheCurve = c.settings.type == SaturationType::Tape && c.settings.drive > 0.0f;
                    const double tolerance = rateShapesTheCurve ? 12.0 : 1.0;
                    EXPECT_NEAR (toDecibels (levels.rms.back() / at48k.rms.back()), 0.0, tolerance);
                }
            }
        }
    }
}

//==============================================================================
TEST (SignalPathMix, EveryMixIsACrossfadeNotACombFilterInEveryQuality)
{
    // At low drive the wet signal is nearly the dry one: mixing them must sum their responses
    // in phase. Measured on noise as transfer functions, 100 Hz to 16 kHz.
    constexpr double fs = 48000.0;
    constexpr int numSamples = 1 << 17;
    const auto input = makeNoise (2, numSamples, 0.5f, 3);
    const TransferEstimate estimate (11);

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (auto type : { SaturationType::Tape, SaturationType::Tube, SaturationType::Transistor, SaturationType::Diode })
        {
            std::vector<std::vector<std::complex<double>>> responses;

            for (int step = 0; step <= 10; ++step)
            {
                KestrinEngine engine;
                prepareSettled (engine, { .drive = 1, .mix = 10.0f * (float) step, .type = type, .quality = quality }, fs, blockSize);
                auto output = input;
                processInBlocks (output, blockSize, [&] (auto& block) { engine.process (block, false); });
                responses.push_back (estimate.measure (input.getReadPointer (0), output.getReadPointer (0), numSamples));
            }

            // Tape and Tube carry filters of their own in the curve, which shift the wet phase a little.
            const double allowedDip = (type == SaturationType::Tape || type == SaturationType::Tube) ? 2.0 : 1.0;
            double deepest = 0.0;

            for (int step = 1; step < 10; ++step)
            {
                const double mix = step / 10.0;

                for (size_t bin = 0; bin < responses[0].size(); ++bin)
                {
                    const double f = estimate.binFrequency (bin, fs);

                    if (f < 100.0 || f > 16000.0)
                        continue;

                    const double inPhase = (1.0 - mix) * std::abs (responses[0][bin]) + mix * std::abs (responses[10][bin]);
                    deepest = std::min (deepest, toDecibels (std::abs (responses[(size_t) step][bin]) / inPhase));
                }
            }

            EXPECT_GT (deepest, -allowedDip) << "type " << type << ", " << nameOf (quality);
            std::cout << "type " << type << ", " << nameOf (quality) << ": deepest dip of the mix "
                      << deepest << " dB\n";
        }
    }
}

//==============================================================================
TEST (SignalPathTones, NoLowTonesThatAreNotInTheInputInEveryQuality)
{
    // A sine at a whole number of kHz only makes products (harmonics, their aliases) at whole
    // kHz: anything between 1 Hz and 999 Hz was not in the input. Measured over one second
    // once the slow filters have settled, as a level below the fundamental.
    constexpr double fs = 48000.0;

    struct Case
    {
        SaturationType type;
        float drive;
        double frequency;
    };

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (const auto& c : { Case { SaturationType::Tape, 80, 5000 }, Case { SaturationType::Tube, 30, 9000 }, Case { SaturationType::Tape, 30, 5000 },
                               Case { SaturationType::Diode, 60, 5000 }, Case { SaturationType::Transistor, 60, 3000 } })
        {
            KestrinEngine engine;
            prepareSettled (engine, { .drive = c.drive, .warmth = 25, .type = c.type, .subProtection = true, .quality = quality }, fs, blockSize);
            auto audio = makeSine (2, 3 * (int) fs, c.frequency, fs, 0.5f);
            processInBlocks (audio, blockSize, [&] (auto& block) { engine.process (block, false); });

            const float* lastSecond = audio.getReadPointer (0) + 2 * (int) fs;
            const double fundamental = std::abs (toneAt (lastSecond, (int) fs, c.frequency, fs));
            double strongest = 0.0;
            int strongestAt = 0;

            for (int f = 1; f < 1000; ++f)
            {
                const double level = std::abs (toneAt (lastSecond, (int) fs, f, fs));

                if (level > strongest)
                {
                    strongest = level;
                    strongestAt = f;
                }
            }

            const double dbc = toDecibels (strongest / fundamental);
            EXPECT_LT (dbc, -110.0) << "type " << c.type << ", drive " << c.drive << ", " << c.frequency << " Hz, "
                                    << nameOf (quality) << ": " << strongestAt << " Hz";
            std::cout << "type " << c.type << " drive " << c.drive << " at " << c.frequency << " Hz, "
                      << nameOf (quality) << ": strongest tone " << dbc << " dBc at " << strongestAt << " Hz\n";
        }
    }
}

//==============================================================================
TEST (SignalPathSwitches, BypassAndSubProtectionToggleWithoutAClickInEveryQuality)
{
    // Blocks of 300 samples put every switch somewhere inside a period of the sine. The
    // steady renders with either setting give the largest step the signal itself makes.
    constexpr double fs = 48000.0;
    constexpr int hostBlock = 300;
    const int length = (int) fs;

    juce::AudioBuffer<float> sine = makeSine (2, length, 1000.0, fs, 0.5f);
    juce::AudioBuffer<float> withBass = sine;
    withBass.addFrom (0, 0, makeSine (1, length, 45.0, fs, 0.5f), 0, 0, length);
    withBass.addFrom (1, 0, makeSine (1, length, 45.0, fs, 0.5f), 0, 0, length);

    enum Switch { bypass, subProtection };

    auto render = [&] (const juce::AudioBuffer<float>& input, SaturationType type, Quality quality, Switch which,
                       std::function<bool (int)> onAtBlock)
    {
        KestrinEngine engine;
        prepareSettled (engine, { .drive = 60, .type = type, .subProtection = which == bypass || onAtBlock (0), .bypass = which == bypass && onAtBlock (0),
                                  .quality = quality },
                        fs, hostBlock);
        auto audio = input;
        int index = 0;

        processInBlocks (audio, hostBlock, [&] (auto& block) {
            const bool on = onAtBlock (index++);

            if (which == subProtection)
                engine.setSubProtection (on);

            engine.process (block, which == bypass && on);
        });

        return audio;
    };

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (const auto* input : { &sine, &withBass })
        {
            for (auto type : { SaturationType::Tape, SaturationType::Tube, SaturationType::Transistor, SaturationType::Diode })
            {
                for (auto which : { bypass, subProtection })
                {
                    const auto toggled = render (*input, type, quality, which, [] (int block) { return (block / 17) % 2 == 1; });
                    const float steady = std::max (largestStep (render (*input, type, quality, which, [] (int) { return false; }), 4800),
                                                   largestStep (render (*input, type, quality, which, [] (int) { return true; }), 4800));
                    EXPECT_LT (largestStep (toggled, 4800), 1.5f * steady)
                        << (which == bypass ? "bypass" : "sub protection") << ", type " << type
                        << (input == &withBass ? ", with bass, " : ", ") << nameOf (quality);
                }
            }
        }
    }
}
