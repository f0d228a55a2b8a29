// The drive control as a mixing engineer hears it: level-matched with Auto Gain, continuous
// from zero, the same at every host block size, and without steps when it jumps.

#include "DemoClip.h"
#include "PinkNoise.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace KestrinTest;

namespace
{
constexpr auto types = allSaturationTypes();

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

double rmsOf (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return std::sqrt (sum / ((double) audio.getNumChannels() * (to - from)));
}

// Stereo pink noise from 20 Hz to 20 kHz at -18 dBFS RMS, a different seed per channel.
juce::AudioBuffer<float> pinkNoise (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> audio (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto noise = Kestrin::TestSignals::pinkNoise (numSamples, sampleRate, -18.0, 1u + (unsigned) ch);
        audio.copyFrom (ch, 0, noise.data(), numSamples);
    }

    return audio;
}

juce::AudioBuffer<float> renderSettled (const EngineSettings& settings, juce::AudioBuffer<float> audio, double sampleRate,
                                        int block = 512)
{
    KestrinEngine engine;
    prepareSettled (engine, settings, sampleRate, block);
    processInBlocks (audio, block, [&] (auto& part) { engine.process (part, false); });
    return audio;
}
} // namespace

//==============================================================================
TEST (AutoGain, KeepsTheOutputNearTheInputsLevelForEverySetting)
{
    // Pink noise at -18 dBFS RMS and the demo clip; every character, drive 0 to 100 % in steps
    // of 10 and warmth 0, 25 and 100 % in the first quality at 48 kHz, and a coarser grid in the
    // other qualities and at 44.1 and 96 kHz. Each output is within 1 dB of its input's level,
    // but the Tape's: its treble loss grows with the drive, and the warmth adds bass, so the two
    // signals' levels move up to 3 dB apart and one gain, set midway, leaves up to 1.55 dB.
    // Without Auto Gain the same settings move the level by up to 16 dB.
    struct Run
    {
        double rate;
        Quality quality;
        float driveStep;
    };

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitised debug build runs some thirty times slower and is there for memory and
    // undefined behaviour, not for the figures: the same paths on a coarse grid, 1 s of noise.
    const std::vector<Run> runs { { 48000.0, Quality::Standard, 50.0f }, { 48000.0, Quality::Best, 50.0f } };
    constexpr double noiseSeconds = 1.0;
#else
    const std::vector<Run> runs { { 48000.0, Quality::Standard, 10.0f },
                                  { 48000.0, Quality::High, 25.0f },
                                  { 48000.0, Quality::Best, 25.0f },
                                  { 44100.0, Quality::Standard, 25.0f },
                                  { 96000.0, Quality::Standard, 25.0f } };
    constexpr double noiseSeconds = 2.0;
#endif
    double largestWithout = 0.0;

    for (const auto& run : runs)
    {
        const auto pink = pinkNoise ((int) (noiseSeconds * run.rate), run.rate);
        const auto clip = Kestrin::makeDemoClip (run.rate);
        const int settle = (int) (0.1 * run.rate);

        for (auto type : types)
        {
            for (float warmth : { 0.0f, 25.0f, 100.0f })
            {
                for (float drive = 0.0f; drive <= 100.0f; drive += run.driveStep)
                {
                    EngineSettings settings { .drive = drive,
                                              .warmth = warmth,
                                              .type = type,
                                              .subProtection = true,
                                              .quality = run.quality,
                                              .autoGain = true };
                    const auto levelOf = [&] (const juce::AudioBuffer<float>& input)
                    {
                        const auto out = renderSettled (settings, input, run.rate);
                        return toDecibels (rmsOf (out, settle, input.getNumSamples())
                                           / rmsOf (input, settle, input.getNumSamples()));
                    };

                    const auto onPink = levelOf (pink), onClip = levelOf (clip);
                    const auto bound = type == SaturationType::Tape ? 1.6 : 1.0;
                    const auto where = juce::String (nameOf (type)) + ", drive " + juce::String (drive) + ", warmth "
                                       + juce::String (warmth) + ", " + nameOf (run.quality) + " at " + juce::String (run.rate)
                                       + " Hz";
                    EXPECT_LE (std::abs (onPink), bound) << where << ": pink noise (demo clip " << onClip << " dB)";
                    EXPECT_LE (std::abs (onClip), bound) << where << ": demo clip (pink noise " << onPink << " dB)";

                    if (run.quality == Quality::Standard && run.rate == 48000.0 && drive == 100.0f)
                    {
                        settings.autoGain = false;
                        largestWithout = std::max ({ largestWithout, std::abs (levelOf (pink)), std::abs (levelOf (clip)) });
                    }
                }
            }
        }
    }

    EXPECT_GT (largestWithout, 10.0) << "the settings no longer move the level: the test shows nothing";
}

TEST (AutoGain, OutputGainAppliesOnTopAndSwitchingFadesWithoutAStep)
{
    constexpr double fs = 48000.0;
    const auto sine = makeSine (2, 24000, 220.0, fs, 0.5f);
    const EngineSettings on { .drive = 70, .warmth = 50, .type = SaturationType::Transistor, .autoGain = true };
    auto quieter = on;
    quieter.gainDb = -6.0f;

    // The output gain scales the matched output exactly as it scales any other.
    const auto matched = renderSettled (on, sine, fs), lowered = renderSettled (quieter, sine, fs);
    float worst = 0.0f;

    for (int i = 0; i < sine.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (lowered.getSample (0, i)
                                           - matched.getSample (0, i) * juce::Decibels::decibelsToGain (-6.0f)));

    EXPECT_LT (worst, 1.0e-6f);

    // Switched on while a sine plays: no sample-to-sample step beyond the steady renders'.
    auto off = on;
    off.autoGain = false;
    const auto largestStep = [] (const juce::AudioBuffer<float>& audio, int from)
    {
        float step = 0.0f;

        for (int i = from + 1; i < audio.getNumSamples(); ++i)
            step = std::max (step, std::abs (audio.getSample (0, i) - audio.getSample (0, i - 1)));

        return step;
    };

    KestrinEngine engine;
    prepareSettled (engine, off, fs, 256);
    auto switched = sine;
    int block = 0;
    processInBlocks (switched, 256,
                     [&] (auto& part)
                     {
        if (block++ == 40)
            engine.setAutoGain (true);

        engine.process (part, false);
    });

    const auto steady = std::max (largestStep (renderSettled (off, sine, fs), 2400), largestStep (matched, 2400));
    EXPECT_LE (largestStep (switched, 2400), 1.05f * steady);
    // Once the fade and the output filters' short memory of it are over, the switched render is
    // the matched one.
    EXPECT_LT (maxDifference (switched, matched, 2, 19200, 4800), 1.0e-5f);
}

//==============================================================================
TEST (DriveContinuity, NeighbouringSettingsDifferByLessThanMinus30Decibels)
{
    // Every drive from 0 to 100 % in steps of 0.1 %, against the one before it: the difference
    // over the input, in RMS, on pink noise at -18 dBFS and on a -40 dBFS 1 kHz sine. The curves
    // once applied their full effect at the first step above zero (up to 44 dB at once).
    constexpr double fs = 48000.0;
    constexpr int length = 7200, settle = 2400;
    const auto pink = pinkNoise (length, fs);
    const auto quietSine = makeSine (2, length, 1000.0, fs, juce::Decibels::decibelsToGain (-40.0f) * std::sqrt (2.0f));

    for (auto type : types)
    {
        for (const auto* input : { &pink, &quietSine })
        {
            const auto inputRms = rmsOf (*input, settle, length);
            juce::AudioBuffer<float> previous;
            double worst = -400.0;
            int worstStep = 0;

            for (int step = 0; step <= 1000; ++step)
            {
                auto rendered = renderSettled (
                    { .drive = 0.1f * (float) step, .warmth = 25, .type = type, .subProtection = true }, *input, fs);

                if (step > 0)
                {
                    juce::AudioBuffer<float> difference (rendered);

                    for (int ch = 0; ch < 2; ++ch)
                        difference.addFrom (ch, 0, previous, ch, 0, length, -1.0f);

                    // Over the input, or over the output where the drive has made it louder: at
                    // +24 dB of small-signal gain a smooth 0.03 dB step would read as -24 dB over
                    // the input alone.
                    const auto reference = std::max (inputRms, rmsOf (previous, settle, length));

                    if (const auto change = toDecibels (rmsOf (difference, settle, length) / reference); change > worst)
                        worst = change, worstStep = step;
                }

                previous = std::move (rendered);
            }

            std::printf ("%-10s %-16s largest change between neighbouring settings %6.1f dB (%.1f to %.1f %%)\n", nameOf (type),
                         input == &pink ? "pink noise" : "-40 dBFS sine", worst, 0.1 * (worstStep - 1), 0.1 * worstStep);
            // The Diode's curve jumps at its threshold by design: where a quiet sine's peaks
            // first cross it, its output changes by more than elsewhere (-25.8 dB).
            const auto bound = type == SaturationType::Diode && input == &quietSine ? -25.0 : -30.0;
            EXPECT_LT (worst, bound) << type << " on " << (input == &pink ? "pink noise" : "a -40 dBFS sine")
                                     << ": largest between " << 0.1 * (worstStep - 1) << " and " << 0.1 * worstStep << " %";
        }
    }
}

TEST (DriveSmoothing, EveryBlockSizeGivesTheSameRenderThroughDriveMoves)
{
    // The drive moves at sample positions every block size shares; the smoother's 50 ms ramp is
    // followed sample by sample, so blocks of 16 to 4096 samples give one render.
    constexpr double fs = 48000.0;
    constexpr int moveEvery = 4096, length = 6 * moveEvery;
    const float drives[] = { 10.0f, 80.0f, 0.0f, 100.0f, 35.0f, 36.0f };
    const auto noise = makeNoise (2, length, 0.4f, 5);

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
    {
        for (auto type : types)
        {
            const auto render = [&] (int block)
            {
                KestrinEngine engine;
                prepareSettled (engine,
                                { .drive = drives[0], .warmth = 30, .type = type, .subProtection = true, .quality = quality }, fs,
                                block);
                auto audio = noise;
                int start = 0;
                processInBlocks (audio, block,
                                 [&] (auto& part)
                                 {
                    engine.setDrive (drives[start / moveEvery]);
                    engine.process (part, false);
                    start += part.getNumSamples();
                });
                return audio;
            };

            const auto reference = render (4096);

            float worst = 0.0f;

            for (int block : { 16, 32, 64, 512 })
            {
                const auto difference = maxDifference (render (block), reference, 2, 0, length);
                worst = std::max (worst, difference);
                EXPECT_LT (difference, 1.0e-5f) << type << ", " << nameOf (quality) << ", blocks of " << block;
            }

            std::printf ("%-10s %-8s largest difference between block sizes %.2g\n", nameOf (type), nameOf (quality), worst);
        }
    }
}

TEST (DriveSmoothing, AJumpFromZeroToFullAddsNoStepLargerThanTheSteadyRenders)
{
    // A -6 dBFS 1 kHz sine; the drive jumps from 0 to 100 % in one host block. The largest
    // sample-to-sample step may exceed the larger of the steady renders' (at 0 and at 100 %) by
    // at most half: a ramp across one short block once stepped far beyond it.
    constexpr double fs = 48000.0;
    constexpr int length = 24000, jumpAt = 9600;
    const auto sine = makeSine (2, length, 1000.0, fs, 0.5f);
    const auto largestStep = [] (const juce::AudioBuffer<float>& audio)
    {
        float step = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 4801; i < audio.getNumSamples(); ++i)
                step = std::max (step, std::abs (audio.getSample (ch, i) - audio.getSample (ch, i - 1)));

        return step;
    };

    for (auto type : types)
    {
        for (int block : { 32, 4096 })
        {
            const EngineSettings clean { .drive = 0, .warmth = 25, .type = type, .subProtection = true };
            auto full = clean;
            full.drive = 100.0f;

            KestrinEngine engine;
            prepareSettled (engine, clean, fs, block);
            auto jumped = sine;
            int start = 0;
            processInBlocks (jumped, block,
                             [&] (auto& part)
                             {
                if (start >= jumpAt)
                    engine.setDrive (100.0f);

                engine.process (part, false);
                start += part.getNumSamples();
            });

            const auto steady = std::max (largestStep (renderSettled (clean, sine, fs, block)),
                                          largestStep (renderSettled (full, sine, fs, block)));
            std::printf ("%-10s blocks of %4d: largest step through the jump %.2f times the steady renders'\n", nameOf (type),
                         block, largestStep (jumped) / steady);
            EXPECT_LE (largestStep (jumped), 1.5f * steady) << type << ", blocks of " << block;
        }
    }
}
