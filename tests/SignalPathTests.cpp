// The signal path as an ear judges it: stable for seconds at every sample rate, a mix knob
// that crossfades instead of combing, no tones that are not in the input, and switches that
// do not click.
#include "dsp/BandSplit.h"
#include "dsp/KestrinEngine.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
constexpr int blockSize = 512;

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

// A steady sine, or a spread of tones from 50 Hz to 3 kHz with fixed random phases: noise with
// the same spectrum at every sample rate, so that levels compare across rates. All are whole
// numbers of hertz, so every second of input is the same.
struct TestSignal
{
    enum Kind
    {
        sine440,
        tones
    };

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

SecondByLevels renderSeconds (const EngineSettings& settings, Quality quality, double sampleRate, TestSignal::Kind kind,
                              int seconds)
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

// How far a render has moved from one steady render towards another, window by window: 0 where
// it is the first, 1 where it is the second (the projection of the one difference on the other).
double progressBetween (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& from,
                        const juce::AudioBuffer<float>& to, int start, int length)
{
    double along = 0.0, span = 0.0;

    for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
        {
            const double d = (double) to.getSample (ch, i) - from.getSample (ch, i);
            along += ((double) rendered.getSample (ch, i) - from.getSample (ch, i)) * d;
            span += d * d;
        }

    return span > 0.0 ? along / span : 0.0;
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
    const std::vector<double> rates {
        8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000
    };
    constexpr int seconds = 5;
#endif

    struct Case
    {
        const char* name;
        EngineSettings settings;
    };

    std::vector<Case> cases { { "defaults", { .warmth = 25, .subProtection = true } } };

    for (auto type : allSaturationTypes())
    {
        cases.push_back ({ "all up",
                           { .drive = 100, .warmth = 100, .gainDb = 24, .lowCut = 500, .type = type, .subProtection = true } });
        cases.push_back ({ "halfway",
                           { .drive = 60, .warmth = 50, .mix = 50, .highCut = 8000, .type = type, .subProtection = true } });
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
                                  + (kind == TestSignal::sine440 ? "sine" : "tones") + ", " + std::to_string ((int) rate)
                                  + " Hz, " + nameOf (quality));
                    ASSERT_TRUE (levels.finite);

                    // Steady from the second second to the last (the first holds the start-up).
                    for (int second = 2; second < seconds; ++second)
                    {
                        EXPECT_NEAR (toDecibels (levels.rms[(size_t) second] / levels.rms[1]), 0.0, 0.25)
                            << "second " << second + 1;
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
        for (auto type : allSaturationTypes())
        {
            std::vector<std::vector<std::complex<double>>> responses;

            for (int step = 0; step <= 10; ++step)
            {
                KestrinEngine engine;
                prepareSettled (engine, { .drive = 1, .mix = 10.0f * (float) step, .type = type, .quality = quality }, fs,
                                blockSize);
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
            std::cout << "type " << type << ", " << nameOf (quality) << ": deepest dip of the mix " << deepest << " dB\n";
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
        for (const auto& c : { Case { SaturationType::Tape, 80, 5000 }, Case { SaturationType::Tube, 30, 9000 },
                               Case { SaturationType::Tape, 30, 5000 }, Case { SaturationType::Diode, 60, 5000 },
                               Case { SaturationType::Transistor, 60, 3000 } })
        {
            KestrinEngine engine;
            prepareSettled (engine, { .drive = c.drive, .warmth = 25, .type = c.type, .subProtection = true, .quality = quality },
                            fs, blockSize);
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
            std::cout << "type " << c.type << " drive " << c.drive << " at " << c.frequency << " Hz, " << nameOf (quality)
                      << ": strongest tone " << dbc << " dBc at " << strongestAt << " Hz\n";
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
    juce::AudioBuffer<float> bass = makeSine (2, length, 45.0, fs, 0.5f);
    juce::AudioBuffer<float> withBass = sine;
    withBass.addFrom (0, 0, bass, 0, 0, length);
    withBass.addFrom (1, 0, bass, 1, 0, length);

    enum Switch
    {
        bypass,
        subProtection
    };

    auto render = [&] (const juce::AudioBuffer<float>& input, SaturationType type, Quality quality, Switch which,
                       std::function<bool (int)> onAtBlock)
    {
        KestrinEngine engine;
        prepareSettled (engine,
                        { .drive = 60,
                          .type = type,
                          .subProtection = which == bypass || onAtBlock (0),
                          .bypass = which == bypass && onAtBlock (0),
                          .quality = quality },
                        fs, hostBlock);
        auto audio = input;
        int index = 0;

        processInBlocks (audio, hostBlock,
                         [&] (auto& block)
                         {
            const bool on = onAtBlock (index++);

            if (which == subProtection)
                engine.setSubProtection (on);

            engine.process (block, which == bypass && on);
        });

        return audio;
    };

    // On the bass alone, whose own steps are small, a switch made at once stands out by a factor
    // of twenty and more. An 8 ms fade may add at most twice its own slope (the difference between
    // the two settings spread over 384 samples), and a quarter of the steady step: the Diode
    // curve's own jump at its threshold changes with the share of the signal that reaches it.
    constexpr float fadeSamples = 0.008f * (float) fs;

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (const auto* input : { &sine, &withBass, &bass })
        {
            for (auto type : allSaturationTypes())
            {
                for (auto which : { bypass, subProtection })
                {
                    const auto toggled = render (*input, type, quality, which, [] (int block) { return (block / 17) % 2 == 1; });
                    const auto off = render (*input, type, quality, which, [] (int) { return false; });
                    const auto on = render (*input, type, quality, which, [] (int) { return true; });
                    const float steady = std::max (largestStep (off, 4800), largestStep (on, 4800));
                    const float difference = maxDifference (on, off, 1, 4800, length - 4800);
                    EXPECT_LT (largestStep (toggled, 4800), 1.25f * steady + 2.0f * difference / fadeSamples)
                        << (which == bypass ? "bypass" : "sub protection") << ", type " << type
                        << (input == &withBass ? ", with bass"
                            : input == &bass   ? ", bass alone"
                                               : "")
                        << ", " << nameOf (quality);
                }
            }
        }
    }
}

TEST (SignalPathSwitches, LeavingAndEnteringBypassAddNothingAboveFourKilohertz)
{
    // A loud 100 Hz sine, bypass switched every 17 blocks of 300 samples. Above 4 kHz (eighth-order
    // high-pass) the steady renders, bypassed and not, hold only the curve's high harmonics; the
    // switched render may hold no more than they do, within 6 dB (or below -110 dBFS, where the
    // Tape's steady render has nothing at all). A saturation that resumed from the state it had
    // when bypass began ticked at about -45 dBFS a few samples after the switch; a straight fade
    // adds about -60 dBFS at its corners.
    constexpr double fs = 48000.0;
    constexpr int hostBlock = 300, length = 48000;
    const auto sine = makeSine (2, length, 100.0, fs, 0.5f);

    const auto highBandPeak = [] (const juce::AudioBuffer<float>& audio) { return KestrinTest::highBandPeak (audio, fs, 4800); };

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (auto type : allSaturationTypes())
        {
            auto render = [&] (auto bypassedAtBlock)
            {
                KestrinEngine engine;
                prepareSettled (engine,
                                { .drive = 30,
                                  .warmth = 25,
                                  .type = type,
                                  .subProtection = true,
                                  .bypass = bypassedAtBlock (0),
                                  .quality = quality },
                                fs, hostBlock);
                auto audio = sine;
                int block = 0;
                processInBlocks (audio, hostBlock, [&] (auto& part) { engine.process (part, bypassedAtBlock (block++)); });
                return audio;
            };

            const double steady = std::max (highBandPeak (render ([] (int) { return false; })),
                                            highBandPeak (render ([] (int) { return true; })));
            const double switched = highBandPeak (render ([] (int block) { return (block / 17) % 2 == 1; }));
            EXPECT_LT (toDecibels (switched), std::max (toDecibels (steady) + 6.0, -110.0))
                << nameOf (type) << ", " << nameOf (quality) << ": steady " << toDecibels (steady) << " dBFS";
        }
    }
}

//==============================================================================
TEST (SignalPathFades, EachChangeMovesFromTheOldSettingToTheNewOverItsStatedTime)
{
    // Each case renders steadily at the old setting, steadily at the new one, and with the change
    // at a block boundary; window by window, the change must have moved as far from the old render
    // towards the new as the stated ramp says: bypass and the character crossfade over 8 ms along
    // 6t^5 - 15t^4 + 10t^3 (no corner at either end), sample by sample, and the drive over
    // 50 ms, sample by sample, at any block size: along a straight line of 45 ms whose corners a
    // 5 ms running mean rounds off.
    struct Case
    {
        const char* name;
        EngineSettings before, after;
        double sampleRate;
        int block;
        enum Ramp
        {
            eased8ms,
            glide50ms
        } ramp;
    };

    const auto transistor = SaturationType::Transistor, diode = SaturationType::Diode;
    const Case cases[] = {
        { "bypass on",
          { .drive = 60, .type = transistor },
          { .drive = 60, .type = transistor, .bypass = true },
          48000.0,
          64,
          Case::eased8ms },
        { "bypass off",
          { .drive = 60, .type = diode, .bypass = true },
          { .drive = 60, .type = diode },
          96000.0,
          512,
          Case::eased8ms },
        { "Transistor to Diode",
          { .drive = 60, .type = transistor },
          { .drive = 60, .type = diode },
          48000.0,
          64,
          Case::eased8ms },
        { "Diode to Transistor",
          { .drive = 60, .type = diode },
          { .drive = 60, .type = transistor },
          96000.0,
          128,
          Case::eased8ms },
        { "drive up", { .drive = 40, .type = transistor }, { .drive = 45, .type = transistor }, 48000.0, 64, Case::glide50ms },
        { "drive down", { .drive = 45, .type = diode }, { .drive = 40, .type = diode }, 48000.0, 512, Case::glide50ms },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (c.sampleRate) + " Hz in blocks of "
                      + juce::String (c.block));
        const int fadeLength = (int) std::lround (0.008 * c.sampleRate);
        const int rampLength = c.ramp == Case::glide50ms ? (int) std::lround (0.05 * c.sampleRate) : fadeLength;
        const int change = 96 * c.block, length = change + 2 * rampLength + 4 * fadeLength;
        const auto noise = makeNoise (2, length, 0.3f);

        const auto render = [&] (const EngineSettings& first, const EngineSettings& then)
        {
            KestrinEngine engine;
            prepareSettled (engine, first, c.sampleRate, c.block);
            auto audio = noise;
            int position = 0;

            processInBlocks (audio, c.block,
                             [&] (auto& block)
                             {
                if (position == change)
                    applySettings (engine, then);

                engine.process (block, position >= change ? then.bypass : first.bypass);
                position += block.getNumSamples();
            });

            return audio;
        };

        const auto old = render (c.before, c.before), changed = render (c.before, c.after), target = render (c.after, c.after);
        const int window = c.block == 64 ? 16 : 32;

        for (int start = change - 2 * window; start < change + rampLength + 4 * window; start += window)
        {
            const int intoTheRamp = start + window / 2 - change;
            double expected = juce::jlimit (0.0, 1.0, (double) intoTheRamp / rampLength);

            if (c.ramp == Case::glide50ms)
            {
                const int line = (int) (0.045 * c.sampleRate), rounding = (int) std::lround (0.005 * c.sampleRate);
                double sum = 0.0;

                for (int k = intoTheRamp - rounding + 1; k <= intoTheRamp; ++k)
                    sum += juce::jlimit (0.0, 1.0, (double) k / line);

                expected = sum / rounding;
            }

            if (c.ramp == Case::eased8ms)
                expected = expected * expected * expected * (expected * (6.0 * expected - 15.0) + 10.0);

            EXPECT_NEAR (progressBetween (changed, old, target, start, window), expected, 0.08)
                << (start - change) << " samples after the change";
        }
    }
}

TEST (SignalPathFades, TheSubGuardFadesOverEightMillisecondsFromTheOldSplitToTheNew)
{
    // The band split alone, where the sub band is the share times the low band: window by window,
    // the sub band must be as far from the old split towards the new one as an 8 ms fade along
    // 6t^5 - 15t^4 + 10t^3.
    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        for (const bool protect : { true, false })
        {
            SCOPED_TRACE (juce::String (protect ? "on" : "off") + " at " + juce::String (sampleRate) + " Hz");
            constexpr int block = 64;
            const int fadeLength = (int) std::lround (0.008 * sampleRate);
            const int change = 64 * block, length = change + 4 * fadeLength;
            auto input = makeNoise (2, length, 0.3f);
            input.addFrom (0, 0, makeSine (1, length, 45.0, sampleRate, 0.5f), 0, 0, length);

            const auto split = [&] (bool first, bool then)
            {
                Kestrin::BandSplit bandSplit;
                bandSplit.prepare (sampleRate);
                bandSplit.setProtection (first);
                bandSplit.reset();
                juce::AudioBuffer<float> sub (2, length), toSaturate (2, length);

                for (int start = 0; start < length; start += block)
                {
                    if (start == change)
                        bandSplit.setProtection (then);

                    const float* dry[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
                    float* subOut[2] = { sub.getWritePointer (0, start), sub.getWritePointer (1, start) };
                    float* saturateOut[2] = { toSaturate.getWritePointer (0, start), toSaturate.getWritePointer (1, start) };
                    bandSplit.process (dry, subOut, saturateOut, 2, std::min (block, length - start));
                }

                return std::pair { sub, toSaturate };
            };

            const auto old = split (! protect, ! protect), changed = split (! protect, protect),
                       target = split (protect, protect);

            for (int start = change - 32; start < change + fadeLength + 64; start += 16)
            {
                const double t = juce::jlimit (0.0, 1.0, (double) (start + 8 - change) / fadeLength);
                const double expected = t * t * t * (t * (6.0 * t - 15.0) + 10.0);
                EXPECT_NEAR (progressBetween (changed.first, old.first, target.first, start, 16), expected, 0.03)
                    << "sub band, " << (start - change) << " samples after the change";
                EXPECT_NEAR (progressBetween (changed.second, old.second, target.second, start, 16), expected, 0.03)
                    << "signal to saturate, " << (start - change) << " samples after the change";
            }
        }
    }
}
