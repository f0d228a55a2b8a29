/*
 * Tests push a KestrinAudioProcessor with broken audio, out-of-range parameter values, many sample
 * rates and uneven block sizes. They check that its output stays finite, bounded and free of
 * subnormals, and that processing allocates nothing. Each test builds a fresh processor, sets
 * parameters through setPlain, and calls prepareToPlay before any processBlock. It then inspects
 * the buffer and the engine's meters or targets. One test compares the dry path sample by sample
 * against a reference built from the framework's own oversampler and filters.
 */
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FrameworkPaths.h"
#include "support/PlainSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace KestrinTest;
namespace ID = Kestrin::Parameters::ID;

namespace
{
// Everything turned up as far as it goes.
void setExtremes (KestrinAudioProcessor& processor, int type, int quality = 0)
{
    // The int is cast straight to Quality, so callers pass 0 to numQualities - 1; the default 0 is
    // used when only the type is given.
    playQuality (processor, static_cast<Quality> (quality));
    setPlain (processor, ID::drive, 100.0f);
    setPlain (processor, ID::warmth, 100.0f);
    setPlain (processor, ID::saturationType, (float) type);
    setPlain (processor, ID::mix, 100.0f);
    setPlain (processor, ID::outputGain, 24.0f);
    setPlain (processor, ID::highCut, 20000.0f);
    setPlain (processor, ID::lowCut, 500.0f);
    setPlain (processor, ID::subProtection, 0.0f);
}

// Returns the largest absolute sample over all channels, or 0 for an empty buffer. A NaN sample is
// skipped, since std::max keeps peak when the comparison with NaN is false, so callers assert
// allFinite first.
float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (audio.getSample (ch, i)));

    return peak;
}

// Stops at the first subnormal; zeros classify as FP_ZERO, so true silence passes.
bool hasSubnormal (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::fpclassify (audio.getSample (ch, i)) == FP_SUBNORMAL)
                return true;

    return false;
}
} // namespace

TEST (BadAudio, NonFiniteAndHugeSamplesNeverPoisonTheOutput)
{
    // The set holds NaN, both infinities, and two finite values; -3e38 lies close to the float
    // limit of about 3.4e38.
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };

    for (int quality = 0; quality < numQualities; ++quality)
    {
        for (int type = 0; type < numSaturationTypes; ++type)
        {
            for (auto bad : badValues)
            {
                KestrinAudioProcessor processor;
                setExtremes (processor, type, quality);
                // Overrides the 24 set by setExtremes, so the peak bound of 10 below is not
                // swamped by output gain.
                setPlain (processor, ID::outputGain, 0.0f);
                processor.prepareToPlay (48000.0, 512);
                juce::MidiBuffer midi;

                for (int block = 0; block < 8; ++block)
                {
                    auto audio = makeNoise (2, 512, 0.5f, block + 1);

                    // Only blocks 2 and 3 are corrupted. i steps 0, 37, 74 … 481, which is 14
                    // samples per block, and i % 2 alternates channels: 0 on the left, 37 on the
                    // right, 74 on the left.
                    if (block == 2 || block == 3)
                        for (int i = 0; i < 512; i += 37)
                            audio.setSample (i % 2, i, bad);

                    processor.processBlock (audio, midi);
                    SCOPED_TRACE (juce::String ("type ") + juce::String (type) + ", bad " + juce::String (bad) + ", block "
                                  + juce::String (block) + ", " + qualityNames[(size_t) quality].name);
                    // ASSERT ends this test at the first failing block, with the scoped trace
                    // naming type, value, block and quality.
                    ASSERT_TRUE (allFinite (audio));
                    ASSERT_LT (peakOf (audio), 10.0f);
                    EXPECT_TRUE (std::isfinite (processor.engine.inputLevelLeft.load()));
                    EXPECT_TRUE (std::isfinite (processor.engine.outputLevelLeft.load()));

                    // One block after the bad samples stop, the sound is back.
                    if (block >= 5)
                    {
                        // Only blocks 5 to 7 are checked, which leaves block 4 free to recover.
                        EXPECT_GT (peakOf (audio), 0.05f);
                    }
                }
            }
        }
    }
}

TEST (BadAudio, FiniteAudioPassesTheGuardsUntouched)
{
    // At mix 0 the path is the oversampler's filters, the two cut filters and the gain; loud,
    // tiny and subnormal samples must come out as the framework's oversampler and filters make
    // them, to float precision (the engine orders the same arithmetic differently).
    KestrinAudioProcessor processor;
    // With mix at 0 the saturation is out of the signal, so only the filters and gain shape the
    // output.
    setPlain (processor, ID::mix, 0.0f);
    setPlain (processor, ID::outputGain, 6.0f);
    setPlain (processor, ID::lowCut, 80.0f);
    setPlain (processor, ID::highCut, 9000.0f);
    // Rendered as played: no render quality's latency on top of Standard's.
    setPlain (processor, ID::renderQuality, (float) Kestrin::RenderQualities::asQuality);
    processor.prepareToPlay (48000.0, 1024);
    processor.engine.jumpToTargets();

    auto input = makeNoise (2, 1024, 0.5f);
    // The first two values test very loud samples. The third, 1e-39, is below the smallest normal
    // float of about 1.18e-38, so it is subnormal.
    input.setSample (0, 10, 3.0e4f);
    input.setSample (1, 20, -3.0e4f);
    input.setSample (0, 30, 1.0e-39f);
    // Output is a copy; input stays unprocessed to feed the reference.
    auto output = input;
    juce::MidiBuffer midi;
    processor.processBlock (output, midi);

    // The reference is computed with denormals flushed for the rest of this scope.
    juce::ScopedNoDenormals noDenormals;
    auto expected = input;
    FrameworkRoundTrip (1024).process (expected);
    FrameworkCuts (48000.0, 80.0, 9000.0).process (expected, juce::Decibels::decibelsToGain (6.0f));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            // Rounding differences follow the loudest sample (3e4) through the filters' memory.
            ASSERT_NEAR (output.getSample (ch, i), expected.getSample (ch, i),
                         1.0e-6f * std::abs (expected.getSample (ch, i)) + 2.0e-7f * 3.0e4f)
                << "channel " << ch << " sample " << i;
}

TEST (BadAudio, DenormalAndDcInputStayClean)
{
    KestrinAudioProcessor processor;
    setPlain (processor, ID::drive, 60.0f);
    setPlain (processor, ID::saturationType, 1.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // The first 100 blocks put a subnormal on the left channel and the last 100 put silence there.
    // The right channel holds a constant 0.7 throughout.
    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> audio (2, 512);

        for (int i = 0; i < 512; ++i)
        {
            audio.setSample (0, i, block < 100 ? 1.0e-39f : 0.0f); // subnormal, then silence
            audio.setSample (1, i, 0.7f);                          // DC
        }

        processor.processBlock (audio, midi);
        ASSERT_TRUE (allFinite (audio));
        ASSERT_FALSE (hasSubnormal (audio)) << "block " << block;
    }
}

TEST (MisbehavingHost, OutOfRangeAndNaNParameterValuesGiveClampedFiniteOutput)
{
    // These are normalised values, mostly outside 0 to 1, and one is NaN.
    const float hostilePlainless[] = { std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f, 1.0e9f, -1.0e9f,
                                       std::numeric_limits<float>::infinity() };

    for (auto value : hostilePlainless)
    {
        KestrinAudioProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        juce::MidiBuffer midi;

        // Every parameter gets the same value, bypassing the framework's range checks.
        for (auto* parameter : processor.getParameters())
            parameter->setValue (value); // what a host does, without the framework's checks

        for (int block = 0; block < 20; ++block)
        {
            auto audio = makeNoise (2, 256, 1.0f, block);
            processor.processBlock (audio, midi);
            ASSERT_TRUE (allFinite (audio)) << "normalised value " << value;
            // The bound is looser than the bad-audio test's, since output gain may land anywhere
            // in its range.
            ASSERT_LT (peakOf (audio), 100.0f) << "normalised value " << value;
        }

        const auto& engine = processor.engine;
        // The engine's targets must sit inside their documented ranges whatever the host sent.
        EXPECT_GE (engine.getDriveTarget(), 0.0f);
        EXPECT_LE (engine.getDriveTarget(), 1.0f);
        EXPECT_GE (engine.getMixTarget(), 0.0f);
        EXPECT_LE (engine.getMixTarget(), 1.0f);
        EXPECT_GE (engine.getHighCutFrequency(), 1000.0f);
        EXPECT_LE (engine.getHighCutFrequency(), 20000.0f);
        EXPECT_GE ((int) engine.getSaturationType(), 0);
        EXPECT_LE ((int) engine.getSaturationType(), 3);
    }
}

TEST (SampleRatesAndBlocks, EveryRateAndBlockPatternStaysFiniteBoundedAndAllocationFree)
{
    // Rates span 8 kHz to 384 kHz, including both the 44.1 kHz and 48 kHz families.
    const double rates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };
    // Sizes mix single samples, odd lengths and the full prepared size, and 4095 sits just below
    // it.
    const int blockPattern[] = { 1, 7, 4096, 64, 4095, 2, 1000, 333, 4096, 1 };
    constexpr int preparedSize = 4096;

    for (int quality = 0; quality < numQualities; ++quality)
    {
        for (auto rate : rates)
        {
            for (int type = 0; type < numSaturationTypes; ++type)
            {
                KestrinAudioProcessor processor;
                setExtremes (processor, type, quality);
                processor.prepareToPlay (rate, preparedSize);
                juce::MidiBuffer midi;
                long allocations = 0;
                float peak = 0.0f;

                for (int round = 0; round < 3; ++round)
                {
                    for (auto size : blockPattern)
                    {
                        auto block = makeNoise (2, size, 1.0f, size + round);
                        // The counter is created after makeNoise, so only allocations inside
                        // processBlock are counted.
                        ScopedAllocationCounter counter;
                        processor.processBlock (block, midi);
                        allocations += counter.getCount();
                        ASSERT_TRUE (allFinite (block))
                            << rate << " Hz, type " << type << ", block " << size << ", quality " << quality;
                        peak = std::max (peak, peakOf (block));
                    }
                }

                EXPECT_EQ (allocations, 0) << rate << " Hz, type " << type << ", quality " << quality;
                EXPECT_LT (peak, 100.0f) << rate << " Hz, type " << type << ", quality " << quality;
                // The lower bound proves the guards did not just silence the output.
                EXPECT_GT (peak, 0.1f) << rate << " Hz, type " << type << ", quality " << quality;
            }
        }
    }
}

TEST (SampleRatesAndBlocks, BlocksFarLongerThanPreparedAreProcessedInFull)
{
    // Up to sixteen times the prepared size: sliced, without memory, as prepared-size blocks.
    for (int size : { 513, 3333, 8192 })
    {
        // Both processors get identical settings. One receives the whole oversized block; the
        // other gets it in 512-sample slices, as the reference.
        KestrinAudioProcessor sliced, regular;

        for (auto* processor : { &sliced, &regular })
        {
            setExtremes (*processor, 2);
            processor->prepareToPlay (48000.0, 512);
        }

        juce::MidiBuffer midi;
        auto a = makeNoise (2, size, 1.0f), b = a;
        // The count is read right after the sliced call, before processInBlocks runs under the
        // same counter.
        ScopedAllocationCounter counter;
        sliced.processBlock (a, midi);
        const auto allocations = counter.getCount();
        processInBlocks (b, 512, [&] (auto& block) { regular.processBlock (block, midi); });

        EXPECT_EQ (allocations, 0) << size;
        // An oversized block must not change the engine's prepared maximum.
        EXPECT_EQ (sliced.engine.getMaxBlockSize(), 512);
        EXPECT_TRUE (allFinite (a));
        // Slicing must match the reference exactly, with zero difference, not merely within
        // tolerance.
        EXPECT_EQ (maxDifference (a, b, 2, 0, size), 0.0f) << size;
        // The buffer wraps a's channel data starting at size - 256. For size 513 that covers
        // samples 257 to 512, so the tail of the long block must carry sound.
        EXPECT_GT (peakOf (juce::AudioBuffer<float> (a.getArrayOfWritePointers(), 2, size - 256, 256)), 0.1f);
    }
}
