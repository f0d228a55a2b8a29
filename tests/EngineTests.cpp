#include "KestrinEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

struct Settings
{
    float drive = 0.0f, warmth = 0.0f, mix = 100.0f, gainDb = 0.0f, highCut = 20000.0f, lowCut = 20.0f;
    SaturationType type = Tape;
    bool subProtection = false;
};

void apply (KestrinEngine& engine, const Settings& s)
{
    engine.setDrive (s.drive);
    engine.setWarmth (s.warmth);
    engine.setSaturationType (s.type);
    engine.setMix (s.mix);
    engine.setOutputGain (s.gainDb);
    engine.setHighCut (s.highCut);
    engine.setLowCut (s.lowCut);
    engine.setSubProtection (s.subProtection);
}

// Prepared with the settings already at their targets: no ramps, no crossfade.
void prepareSettled (KestrinEngine& engine, const Settings& s, double sampleRate = fs, int maxBlock = blockSize)
{
    engine.prepare (sampleRate, maxBlock);
    engine.reset();
    apply (engine, s);
    engine.prepare (sampleRate, maxBlock);
    engine.reset();
    apply (engine, s);
}

juce::AudioBuffer<float> render (KestrinEngine& engine, juce::AudioBuffer<float> input, bool bypass = false,
                                 int block = blockSize)
{
    processInBlocks (input, block, [&] (auto& b) { engine.process (b, bypass); });
    return input;
}

// The low cut and high cut as the framework's own filters, one pair per channel.
struct CutReference
{
    CutReference (float lowCut, float highCut)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            low[ch].coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (fs, lowCut, 0.707f);
            high[ch].coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (fs, highCut, 0.707f);
            low[ch].reset();
            high[ch].reset();
        }
    }

    void process (juce::AudioBuffer<float>& buffer, float gain = 1.0f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, gain * high[ch].processSample (low[ch].processSample (buffer.getSample (ch, i))));
    }

    juce::dsp::IIR::Filter<float> low[2], high[2];
};

} // namespace

//==============================================================================
TEST (SaturationCurves, WorkedValues)
{
    struct Case
    {
        SaturationType type;
        float input, drive, expected;
    };

    const Case cases[] = {
        { Transistor, 0.5f, 0.0f, 0.7103f }, { Transistor, 0.1f, 0.0f, 0.1989f }, { Transistor, 0.5f, 0.5f, 0.7807f },
        { Transistor, 0.1f, 1.0f, 0.7603f }, { Diode, 0.5f, 0.0f, 0.5814f },      { Diode, 0.1f, 0.0f, 0.0037f },
        { Diode, 0.5f, 0.5f, 0.9071f },      { Diode, 0.1f, 1.0f, 0.8487f },
    };

    KestrinEngine engine;

    for (const auto& c : cases)
        EXPECT_NEAR (engine.applySaturation (c.input, c.drive, c.type, 0), c.expected, 5e-5)
            << "type " << c.type << " input " << c.input << " drive " << c.drive;
}

TEST (SaturationCurves, MemorylessCurvesAreOddAndNormalisedToFullScale)
{
    KestrinEngine engine;

    for (auto type : { Transistor, Diode })
    {
        for (float drive = 0.0f; drive <= 1.0f; drive += 0.125f)
        {
            EXPECT_NEAR (engine.applySaturation (1.0f, drive, type, 0), 0.98f, 1e-5f);
            EXPECT_NEAR (engine.applySaturation (-1.0f, drive, type, 0), -0.98f, 1e-5f);

            for (float x = 0.01f; x < 2.0f; x *= 1.7f)
                EXPECT_EQ (engine.applySaturation (-x, drive, type, 1), -engine.applySaturation (x, drive, type, 1));
        }
    }
}

TEST (SaturationCurves, TapeSettlesAtTheNormalisedTanhAndStartsFromSilence)
{
    struct Case
    {
        float input, drive, settled;
    };

    for (const auto& c : { Case { 1.0f, 0.0f, 0.98f }, Case { 0.5f, 0.0f, 0.5946f }, Case { 0.5f, 1.0f, 0.98f } })
    {
        KestrinEngine engine;
        float y = 0.0f;

        for (int i = 0; i < 2000; ++i)
            y = engine.applySaturation (c.input, c.drive, Tape, 0);

        EXPECT_NEAR (y, c.settled, 1e-4f) << "input " << c.input << " drive " << c.drive;
    }

    KestrinEngine engine;
    engine.prepare (fs, blockSize);

    for (int i = 0; i < 50; ++i)
        engine.applySaturation (0.8f, 0.5f, Tape, 0);

    engine.reset();
    const float drive = 0.5f, x = 0.3f;
    const float g = std::pow (10.0f, 24.0f * drive / 20.0f);
    const float a = 0.08f + 0.18f * drive, b = 0.5f * (0.35f - 0.18f * drive);
    EXPECT_NEAR (engine.applySaturation (x, drive, Tape, 0), (1.0f - a) * b * std::tanh (g * x) * 0.98f / std::tanh (g), 1e-6f);
}

TEST (SaturationCurves, TubeIsAsymmetricAndItsHighPassRemovesSteadyInput)
{
    // From rest the high-pass passes b0 times its input, which exposes the curve before it.
    const auto b0 = juce::dsp::IIR::Coefficients<float>::makeHighPass (fs, 20.0f, 0.707f)->getRawCoefficients()[0];
    const float normaliser = 0.98f / (1.0f - std::exp (-1.2f * std::pow (10.0f, 24.0f / 20.0f)));

    for (auto [x, h] : { std::pair { 0.5f, 1.025f }, std::pair { -0.5f, -0.975f } })
    {
        KestrinEngine engine;
        engine.prepare (fs, blockSize);
        engine.reset();
        EXPECT_NEAR (engine.applySaturation (x, 1.0f, Tube, 0) / normaliser / b0, h, 1e-3f);
    }

    KestrinEngine engine;
    engine.prepare (fs, blockSize);
    engine.reset();
    const float first = engine.applySaturation (0.5f, 0.6f, Tube, 0);
    float last = first;

    for (int i = 0; i < 96000; ++i)
        last = engine.applySaturation (0.5f, 0.6f, Tube, 0);

    EXPECT_GT (first, 0.3f);
    EXPECT_NEAR (last, 0.0f, 1e-3f);
}

TEST (SaturationCurves, UnknownTypeIsIdentityAndHighChannelsShareTheSecondSlot)
{
    KestrinEngine engine;

    for (int type : { -1, 4 })
        EXPECT_EQ (engine.applySaturation (0.37f, 0.8f, static_cast<SaturationType> (type), 0), 0.37f);

    KestrinEngine viaOne, viaOthers;

    for (int i = 0; i < 64; ++i)
    {
        const float x = std::sin ((float) i * 0.3f);
        EXPECT_EQ (viaOne.applySaturation (x, 0.7f, Tape, 1), viaOthers.applySaturation (x, 0.7f, Tape, i % 2 == 0 ? 2 : 7));
    }
}

//==============================================================================
TEST (EnginePipeline, BypassIsTheCutFilteredDryInput)
{
    KestrinEngine engine;
    prepareSettled (engine, { 100.0f, 100.0f, 100.0f, 12.0f, 5000.0f, 200.0f, Diode, true });

    const auto input = makeNoise (2, 4096);
    const auto output = render (engine, input, true);

    auto expected = input;
    CutReference (200.0f, 5000.0f).process (expected);
    EXPECT_LT (maxDifference (output, expected, 2, 0, 4096), 1e-6f);
}

TEST (EnginePipeline, MixZeroIsTheCutFilteredDryInputTimesTheGainWithoutLatency)
{
    KestrinEngine engine;
    prepareSettled (engine, { 80.0f, 60.0f, 0.0f, -6.0f, 12000.0f, 40.0f, Tube, true });

    const auto input = makeNoise (2, 4096);
    const auto output = render (engine, input);

    auto expected = input;
    CutReference (40.0f, 12000.0f).process (expected, juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_LT (maxDifference (output, expected, 2, 0, 4096), 1e-6f);
}

TEST (EnginePipeline, DriveAndWarmthAtZeroLeaveTheSignalToTheOversamplerAndCuts)
{
    KestrinEngine engine;
    prepareSettled (engine, { 0.0f, 0.0f, 100.0f, 0.0f, 20000.0f, 20.0f, Diode, false });

    const auto input = makeNoise (2, 4096);
    const auto output = render (engine, input);

    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (blockSize);
    oversampler.reset();
    auto expected = input;
    processInBlocks (expected, blockSize, [&] (auto& b) {
        juce::dsp::AudioBlock<float> block (b);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    });
    CutReference (20.0f, 20000.0f).process (expected);

    EXPECT_LT (maxDifference (output, expected, 2, 0, 4096), 1e-6f);
    EXPECT_GT (maxDifference (output, input, 2, 0, 4096), 1e-3f); // the oversampler is really in the path
    EXPECT_EQ (engine.getLatencySamples(), (int) oversampler.getLatencyInSamples());
    EXPECT_EQ (engine.getLatencySamples(), 3);
}

TEST (EnginePipeline, RetuningKeepsFilterState)
{
    KestrinEngine engine;
    Settings s { 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, Tape, true };
    prepareSettled (engine, s);

    auto input = makeNoise (2, 1024);
    juce::AudioBuffer<float> first (input.getArrayOfWritePointers(), 2, 0, 512);
    juce::AudioBuffer<float> second (input.getArrayOfWritePointers(), 2, 512, 512);
    auto expected = input;

    engine.process (first, false);
    engine.setHighCut (2000.0f);
    engine.setLowCut (300.0f);
    engine.process (second, false);

    CutReference reference (20.0f, 20000.0f);
    juce::AudioBuffer<float> expectedFirst (expected.getArrayOfWritePointers(), 2, 0, 512);
    juce::AudioBuffer<float> expectedSecond (expected.getArrayOfWritePointers(), 2, 512, 512);
    reference.process (expectedFirst);

    for (int ch = 0; ch < 2; ++ch)
    {
        *reference.high[ch].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (fs, 2000.0f, 0.707f);
        *reference.low[ch].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (fs, 300.0f, 0.707f);
    }

    reference.process (expectedSecond);
    EXPECT_LT (maxDifference (input, expected, 2, 0, 1024), 1e-6f);
}

TEST (EnginePipeline, SubSplitRoutesTheLowBandAroundTheSaturationPath)
{
    // With drive and warmth at zero the path is visible: low = LP80(x) goes around,
    // HP5(x - low) goes through the oversampler; switching restarts the split from silence.
    KestrinEngine engine;
    prepareSettled (engine, { 0.0f, 0.0f, 100.0f, 0.0f, 20000.0f, 20.0f, Tape, true });

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> lowpass[2], highpass[2];
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (blockSize);
    oversampler.reset();
    CutReference cuts (20.0f, 20000.0f);

    auto resetSplit = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            lowpass[ch].coefficients = Coefficients::makeLowPass (fs, 80.0f, 0.5f);
            highpass[ch].coefficients = Coefficients::makeHighPass (fs, 5.0f, 0.707f);
            lowpass[ch].reset();
            highpass[ch].reset();
        }
    };
    resetSplit();

    auto input = makeNoise (2, 3 * blockSize);
    auto expected = input;
    auto output = input;

    for (int part = 0; part < 3; ++part)
    {
        const bool protect = part != 1;

        if (part > 0)
        {
            engine.setSubProtection (protect);
            resetSplit();
        }

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, part * blockSize, blockSize);
        engine.process (block, false);

        juce::AudioBuffer<float> sub (2, blockSize), wet (2, blockSize);
        juce::AudioBuffer<float> expectedBlock (expected.getArrayOfWritePointers(), 2, part * blockSize, blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = expectedBlock.getSample (ch, i);
                const float low = lowpass[ch].processSample (x);
                const float high = highpass[ch].processSample (x - low);
                sub.setSample (ch, i, protect ? low : 0.0f);
                wet.setSample (ch, i, protect ? high : x);
            }
        }

        juce::dsp::AudioBlock<float> wetBlock (wet);
        oversampler.processSamplesUp (wetBlock);
        oversampler.processSamplesDown (wetBlock);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                expectedBlock.setSample (ch, i, wet.getSample (ch, i) + sub.getSample (ch, i));

        cuts.process (expectedBlock);
    }

    EXPECT_LT (maxDifference (output, expected, 2, 0, 3 * blockSize), 1e-6f);
}

//==============================================================================
TEST (EngineCrossfade, LastsEightMillisecondsAndIsSteppedPerBlock)
{
    for (int block : { 64, 512 })
    {
        KestrinEngine engine;
        prepareSettled (engine, { 60.0f, 20.0f, 100.0f, 0.0f, 20000.0f, 20.0f, Tape, true });
        engine.setSaturationType (Diode);
        EXPECT_EQ (engine.getTypeCrossfade(), 0.0f);

        auto audio = makeNoise (2, block);

        for (int k = 1; k <= 7; ++k)
        {
            engine.process (audio, false);
            const float expected = std::min (1.0f, (float) (k * block) / 384.0f);
            EXPECT_NEAR (engine.getTypeCrossfade(), expected, 1e-4f) << "block " << block << " step " << k;
        }
    }
}

TEST (EngineCrossfade, ASecondChangeRestartsFromTheCurveThatWasCurrent)
{
    KestrinEngine engine;
    prepareSettled (engine, { 60.0f, 20.0f, 100.0f, 0.0f, 20000.0f, 20.0f, Tape, true });
    auto audio = makeNoise (2, 64);

    engine.setSaturationType (Diode);
    engine.process (audio, false);
    engine.setSaturationType (Tube);
    EXPECT_EQ (engine.getPreviousSaturationType(), Diode);
    EXPECT_EQ (engine.getTypeCrossfade(), 0.0f);

    engine.reset();
    EXPECT_EQ (engine.getTypeCrossfade(), 1.0f);
    EXPECT_EQ (engine.getPreviousSaturationType(), Tube);
}

//==============================================================================
TEST (EngineBuffers, LongerBlockThanPreparedGrowsAndMatchesAPreparedEngine)
{
    const Settings s { 70.0f, 40.0f, 100.0f, 0.0f, 20000.0f, 20.0f, Tube, true };
    KestrinEngine small, large;
    prepareSettled (small, s, fs, 256);
    prepareSettled (large, s, fs, 2048);

    const auto input = makeNoise (2, 2048);
    auto a = input, b = input;
    small.process (a, false);
    large.process (b, false);

    EXPECT_EQ (small.getMaxBlockSize(), 2048);
    EXPECT_EQ (small.getLatencySamples(), large.getLatencySamples());
    EXPECT_LT (maxDifference (a, b, 2, 0, 2048), 1e-6f);
}

TEST (EngineBuffers, MonoFourChannelAndEmptyBuffers)
{
    const Settings s { 70.0f, 40.0f, 100.0f, 3.0f, 20000.0f, 20.0f, Transistor, true };
    const auto stereoInput = makeNoise (2, 1024);

    KestrinEngine stereoEngine;
    prepareSettled (stereoEngine, s);
    const auto stereo = render (stereoEngine, stereoInput);

    // Mono: the left channel alone, with no right levels.
    KestrinEngine monoEngine;
    prepareSettled (monoEngine, s);
    juce::AudioBuffer<float> mono (1, 1024);
    mono.copyFrom (0, 0, stereoInput, 0, 0, 1024);
    mono = render (monoEngine, mono);
    EXPECT_LT (maxDifference (mono, stereo, 1, 0, 1024), 1e-7f);
    EXPECT_EQ (monoEngine.inputLevelRight.load(), 0.0f);
    EXPECT_EQ (monoEngine.outputLevelRight.load(), 0.0f);

    // Four channels: the extra two are neither read nor written.
    KestrinEngine quadEngine;
    prepareSettled (quadEngine, s);
    auto quad = makeNoise (4, 1024, 0.5f, 7);
    quad.copyFrom (0, 0, stereoInput, 0, 0, 1024);
    quad.copyFrom (1, 0, stereoInput, 1, 0, 1024);
    const auto quadInput = quad;
    quad = render (quadEngine, quad);
    EXPECT_LT (maxDifference (quad, stereo, 2, 0, 1024), 1e-7f);

    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (quad.getSample (ch, i), quadInput.getSample (ch, i));

    // Empty buffers change nothing, levels included.
    const auto levelBefore = quadEngine.outputLevelLeft.load();
    juce::AudioBuffer<float> noChannels (0, 512), noSamples (2, 0);
    quadEngine.process (noChannels, false);
    quadEngine.process (noSamples, false);
    EXPECT_EQ (quadEngine.outputLevelLeft.load(), levelBefore);
    EXPECT_GT (levelBefore, 0.0f);
}

TEST (EngineBuffers, LevelsArePeaksBeforeAndAfterProcessing)
{
    KestrinEngine engine;
    prepareSettled (engine, { 0.0f, 0.0f, 0.0f, -12.0f, 20000.0f, 20.0f, Tape, true });
    auto audio = makeNoise (2, 512, 0.8f);
    audio.setSample (0, 100, 0.9f);
    audio.setSample (1, 200, -0.7f);
    audio.applyGain (1, 0, 512, 0.5f);
    const auto input = audio;
    engine.process (audio, false);

    EXPECT_FLOAT_EQ (engine.inputLevelLeft.load(), input.getMagnitude (0, 0, 512));
    EXPECT_FLOAT_EQ (engine.inputLevelRight.load(), input.getMagnitude (1, 0, 512));
    EXPECT_FLOAT_EQ (engine.outputLevelLeft.load(), audio.getMagnitude (0, 0, 512));
    EXPECT_FLOAT_EQ (engine.outputLevelRight.load(), audio.getMagnitude (1, 0, 512));
    EXPECT_LT (engine.outputLevelLeft.load(), 0.5f * engine.inputLevelLeft.load());
}

//==============================================================================
TEST (EngineSetters, ClampToTheirRanges)
{
    KestrinEngine engine;
    engine.prepare (fs, blockSize);

    struct Case
    {
        std::function<void()> set;
        std::function<float()> get;
        float expected;
    };

    const Case cases[] = {
        { [&] { engine.setDrive (150.0f); }, [&] { return engine.getDriveTarget(); }, 1.0f },
        { [&] { engine.setDrive (-5.0f); }, [&] { return engine.getDriveTarget(); }, 0.0f },
        { [&] { engine.setWarmth (150.0f); }, [&] { return engine.getWarmthTarget(); }, 1.0f },
        { [&] { engine.setWarmth (-5.0f); }, [&] { return engine.getWarmthTarget(); }, 0.0f },
        { [&] { engine.setMix (250.0f); }, [&] { return engine.getMixTarget(); }, 1.0f },
        { [&] { engine.setMix (-1.0f); }, [&] { return engine.getMixTarget(); }, 0.0f },
        { [&] { engine.setOutputGain (40.0f); }, [&] { return engine.getOutputGainTarget(); }, 15.8489f },
        { [&] { engine.setOutputGain (-40.0f); }, [&] { return engine.getOutputGainTarget(); }, 0.0630957f },
        { [&] { engine.setHighCut (50000.0f); }, [&] { return engine.getHighCutFrequency(); }, 20000.0f },
        { [&] { engine.setHighCut (500.0f); }, [&] { return engine.getHighCutFrequency(); }, 1000.0f },
        { [&] { engine.setLowCut (0.0f); }, [&] { return engine.getLowCutFrequency(); }, 20.0f },
        { [&] { engine.setLowCut (1000.0f); }, [&] { return engine.getLowCutFrequency(); }, 500.0f },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        cases[i].set();
        EXPECT_NEAR (cases[i].get(), cases[i].expected, 1e-4f) << "case " << i;
    }
}

TEST (EngineSampleRates, LowRatesStayFiniteAtTheMostExtremeSettings)
{
    for (double rate : { 16000.0, 22050.0 })
    {
        for (auto type : { Tape, Tube, Transistor, Diode })
        {
            KestrinEngine engine;
            prepareSettled (engine, { 100.0f, 100.0f, 100.0f, 24.0f, 20000.0f, 500.0f, type, false }, rate);
            auto audio = makeNoise (2, (int) rate, 1.0f);
            audio = render (engine, audio);
            EXPECT_TRUE (allFinite (audio)) << rate << " Hz, type " << type;
            EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 100.0f) << rate << " Hz, type " << type;
        }
    }
}
