/*
 * Tests of the engine's saturation curves, signal path, type crossfade, buffer handling, setters
 * and filter designs, each checked against worked values, exact formulas or framework filters.
 * Most tests prepare a fresh engine with settled settings, push noise or steady input through it
 * in blocks, and compare the result with an expected buffer built by running the same input
 * through the framework's oversampler round trip and cut filters. Curves are probed one sample at
 * a time with applySaturation, whose drive runs from 0 to 1 while the settings and setters take
 * percent. Shared state lives only inside each test's own engines.
 */
#include "dsp/KestrinEngine.h"
#include "dsp/Easing.h"
#include "dsp/FilterDesign.h"
#include "support/AllocationCounter.h"
#include "support/EngineSettings.h"
#include "support/FrameworkPaths.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

using Settings = EngineSettings;

// Shadows the support helper so that tests can leave out the rate and maximum block, which default
// to 48 kHz and 512 samples.
void prepareSettled (KestrinEngine& engine, const Settings& s, double sampleRate = fs, int maxBlock = blockSize)
{
    KestrinTest::prepareSettled (engine, s, sampleRate, maxBlock);
}

// Takes the input by value and returns the processed copy, so the caller's buffer stays usable as
// the dry reference for comparisons.
juce::AudioBuffer<float> render (KestrinEngine& engine, juce::AudioBuffer<float> input, bool bypass = false,
                                 int block = blockSize)
{
    processInBlocks (input, block, [&] (auto& b) { engine.process (b, bypass); });
    return input;
}

} // namespace

//==============================================================================
TEST (SaturationCurves, WorkedValues)
{
    struct Case
    {
        SaturationType type;
        float input, drive, expected;
    };

    // Drive here is the 0 to 1 fraction applySaturation takes; the 5e-5 tolerance allows for the
    // expected values being rounded to four decimals.
    const Case cases[] = {
        { SaturationType::Transistor, 0.5f, 0.0f, 0.7103f }, { SaturationType::Transistor, 0.1f, 0.0f, 0.1989f },
        { SaturationType::Transistor, 0.5f, 0.5f, 0.7807f }, { SaturationType::Transistor, 0.1f, 1.0f, 0.7603f },
        { SaturationType::Diode, 0.5f, 0.0f, 0.5814f },      { SaturationType::Diode, 0.1f, 0.0f, 0.0037f },
        { SaturationType::Diode, 0.5f, 0.5f, 0.9071f },      { SaturationType::Diode, 0.1f, 1.0f, 0.8487f },
    };

    KestrinEngine engine;

    // Channel 0 on a fresh engine each run, so any memory a curve keeps starts from rest.
    for (const auto& c : cases)
        EXPECT_NEAR (engine.applySaturation (c.input, c.drive, c.type, 0), c.expected, 5e-5)
            << "type " << c.type << " input " << c.input << " drive " << c.drive;
}

TEST (SaturationCurves, MemorylessCurvesAreOddAndNormalisedToFullScale)
{
    KestrinEngine engine;

    for (auto type : { SaturationType::Transistor, SaturationType::Diode })
    {
        for (float drive = 0.0f; drive <= 1.0f; drive += 0.125f)
        {
            // Full-scale input lands on 0.98 rather than 1 at every drive, so drive changes colour
            // but not the peak level.
            EXPECT_NEAR (engine.applySaturation (1.0f, drive, type, 0), 0.98f, 1e-5f);
            EXPECT_NEAR (engine.applySaturation (-1.0f, drive, type, 0), -0.98f, 1e-5f);

            // The input grows geometrically from 0.01 to just under 2 (about nine points), and
            // EXPECT_EQ demands bit-exact odd symmetry, not merely close values.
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

    // Settled value at drive 0 (gain 1): 0.98 * tanh(0.5) / tanh(1) = 0.98 * 0.4621 / 0.7616 ≈
    // 0.5946; at full scale or full drive the normalisation gives 0.98.
    for (const auto& c : { Case { 1.0f, 0.0f, 0.98f }, Case { 0.5f, 0.0f, 0.5946f }, Case { 0.5f, 1.0f, 0.98f } })
    {
        KestrinEngine engine;
        float y = 0.0f;

        // 2000 repeats of a constant input let the tape memory reach its steady state before the
        // value is read.
        for (int i = 0; i < 2000; ++i)
            y = engine.applySaturation (c.input, c.drive, SaturationType::Tape, 0);

        EXPECT_NEAR (y, c.settled, 1e-4f) << "input " << c.input << " drive " << c.drive;
    }

    KestrinEngine engine;
    engine.prepare (fs, blockSize);

    // Fifty samples of loud input load the tape memory, so the check below proves that reset
    // really clears it.
    for (int i = 0; i < 50; ++i)
        engine.applySaturation (0.8f, 0.5f, SaturationType::Tape, 0);

    // From rest the first output is only part of the settled curve. With drive 0.5: g = 10^(12/20)
    // ≈ 3.98, a = 0.08 + 0.09 = 0.17, b = 0.5 * (0.35 - 0.09) = 0.13, so the output is 0.83 * 0.13
    // ≈ 0.108 of the normalised tanh.
    engine.reset();
    const float drive = 0.5f, x = 0.3f;
    const float g = std::pow (10.0f, 24.0f * drive / 20.0f);
    const float a = 0.08f + 0.18f * drive, b = 0.5f * (0.35f - 0.18f * drive);
    EXPECT_NEAR (engine.applySaturation (x, drive, SaturationType::Tape, 0),
                 (1.0f - a) * b * std::tanh (g * x) * 0.98f / std::tanh (g), 1e-6f);
}

TEST (SaturationCurves, TubeIsAsymmetricAndItsHighPassRemovesSteadyInput)
{
    // From rest the high-pass passes b0 times its input, which exposes the curve before it.
    const auto b0 = juce::dsp::IIR::Coefficients<float>::makeHighPass (fs, 20.0f, 0.707f)->getRawCoefficients()[0];
    // At drive 1 the gain is 10^(24/20) ≈ 15.85, so exp(-1.2 * 15.85) is about 5.6e-9 and the
    // normaliser is almost exactly 0.98.
    const float normaliser = 0.98f / (1.0f - std::exp (-1.2f * std::pow (10.0f, 24.0f / 20.0f)));

    // Equal and opposite inputs give 1.025 and -0.975 once the normaliser and b0 are divided out,
    // which is the asymmetry the test name claims.
    for (auto [x, h] : { std::pair { 0.5f, 1.025f }, std::pair { -0.5f, -0.975f } })
    {
        KestrinEngine engine;
        engine.prepare (fs, blockSize);
        engine.reset();
        EXPECT_NEAR (engine.applySaturation (x, 1.0f, SaturationType::Tube, 0) / normaliser / b0, h, 1e-3f);
    }

    KestrinEngine engine;
    engine.prepare (fs, blockSize);
    engine.reset();
    const float first = engine.applySaturation (0.5f, 0.6f, SaturationType::Tube, 0);
    float last = first;

    // Two seconds of constant input at 48 kHz, long enough for the 20 Hz high-pass to drain the
    // steady part to within 1e-3.
    for (int i = 0; i < 96000; ++i)
        last = engine.applySaturation (0.5f, 0.6f, SaturationType::Tube, 0);

    EXPECT_GT (first, 0.3f);
    EXPECT_NEAR (last, 0.0f, 1e-3f);
}

TEST (SaturationCurves, UnknownTypeIsIdentityAndHighChannelsShareTheSecondSlot)
{
    KestrinEngine engine;

    // Values just outside the enumeration on both sides fall through to the input unchanged, bit
    // for bit.
    for (int type : { -1, 4 })
        EXPECT_EQ (engine.applySaturation (0.37f, 0.8f, static_cast<SaturationType> (type), 0), 0.37f);

    KestrinEngine viaOne, viaOthers;

    // Two fresh engines: one always uses channel 1, the other alternates channels 2 and 7 on the
    // same memory, and the outputs still match exactly, so every channel above 0 shares one tape
    // state.
    for (int i = 0; i < 64; ++i)
    {
        const float x = std::sin ((float) i * 0.3f);
        EXPECT_EQ (viaOne.applySaturation (x, 0.7f, SaturationType::Tape, 1),
                   viaOthers.applySaturation (x, 0.7f, SaturationType::Tape, i % 2 == 0 ? 2 : 7));
    }
}

//==============================================================================
TEST (EnginePipeline, BypassAndMixZeroAreTheDryInputThroughTheOversamplersFiltersAndTheCuts)
{
    // Bypassed: no output gain; mix 0: with it. Both through the same filters as the
    // saturated signal, so that every setting has the same phase and latency.
    struct Case
    {
        Settings settings;
        float expectedGainDb;
    };

    // The bypassed case asks for +12 dB yet expects 0 dB, since bypass skips the output gain; mix
    // 0 keeps its -6 dB.
    const Case cases[] = {
        { { .drive = 100,
            .warmth = 100,
            .mix = 100,
            .gainDb = 12,
            .highCut = 5000,
            .lowCut = 200,
            .type = SaturationType::Diode,
            .subProtection = true,
            .bypass = true },
          0.0f },
        { { .drive = 80,
            .warmth = 60,
            .mix = 0,
            .gainDb = -6,
            .highCut = 12000,
            .lowCut = 40,
            .type = SaturationType::Tube,
            .subProtection = true },
          -6.0f },
    };

    for (const auto& c : cases)
    {
        KestrinEngine engine;
        prepareSettled (engine, c.settings);

        const auto input = makeNoise (2, 4096);
        const auto output = render (engine, input, c.settings.bypass);

        // Expected path: the framework's oversampling round trip, then the low and high cuts with
        // the expected gain, the same chain the engine uses for its dry path.
        auto expected = input;
        FrameworkRoundTrip().process (expected);
        FrameworkCuts (fs, c.settings.lowCut, c.settings.highCut)
            .process (expected, juce::Decibels::decibelsToGain (c.expectedGainDb));
        EXPECT_LT (maxDifference (output, expected, 2, 0, 4096), 1e-6f) << "bypass " << c.settings.bypass;
    }
}

// The settings leave drive and warmth at their defaults, so at every mix the output should equal
// the round trip plus 20 Hz and 20 kHz cuts.
TEST (EnginePipeline, DriveAndWarmthAtZeroLeaveTheSignalToTheOversamplerAndCutsAtEveryMix)
{
    const auto input = makeNoise (2, 4096);
    auto expected = input;
    FrameworkRoundTrip().process (expected);
    FrameworkCuts (fs, 20.0f, 20000.0f).process (expected);

    for (float mix : { 100.0f, 50.0f, 0.0f })
    {
        KestrinEngine engine;
        prepareSettled (engine, { .mix = mix, .type = SaturationType::Diode });
        const auto output = render (engine, input);

        EXPECT_LT (maxDifference (output, expected, 2, 0, 4096), 1e-6f) << "mix " << mix;
        // Guards against a trivially passing first check: if the oversampler were skipped the
        // output would be the raw input, which differs from it by more than 1e-3.
        EXPECT_GT (maxDifference (output, input, 2, 0, 4096), 1e-3f); // the oversampler's filters are really in the path
    }
}

TEST (EnginePipeline, RetuningKeepsFilterStateAndGlidesToTheNewCorner)
{
    // Retuned, a cut carries its state on and moves to the new design over 20 ms (960 samples),
    // the same at every block size; then it is exactly the new design.
    const auto input = makeNoise (2, 4096);
    // The reference cuts run the first 512 samples at the defaults, then glide to 300 Hz and 2 kHz
    // over 960 samples (20 ms at 48 kHz) for the rest.
    auto expected = input;
    FrameworkRoundTrip().process (expected);
    FrameworkCuts reference (fs, 20.0f, 20000.0f);
    juce::AudioBuffer<float> expectedFirst (expected.getArrayOfWritePointers(), 2, 0, 512);
    juce::AudioBuffer<float> expectedRest (expected.getArrayOfWritePointers(), 2, 512, 4096 - 512);
    reference.process (expectedFirst);
    reference.retune (fs, 300.0, 2000.0, 960);
    reference.process (expectedRest);

    // Both sizes divide 512, so the setter call lands exactly on sample 512 as it does in the
    // reference.
    for (int block : { 64, 512 })
    {
        KestrinEngine engine;
        prepareSettled (engine, { .mix = 0, .subProtection = true }, fs, block);
        auto audio = input;
        int start = 0;

        processInBlocks (audio, block,
                         [&] (auto& part)
                         {
            // The change is made before the block starting at sample 512 is processed, matching
            // where the reference retunes.
            if (start == 512)
            {
                engine.setHighCut (2000.0f);
                engine.setLowCut (300.0f);
            }

            engine.process (part, false);
            start += part.getNumSamples();
        });

        EXPECT_LT (maxDifference (audio, expected, 2, 0, 4096), 1e-6f) << "blocks of " << block;
    }
}

TEST (EnginePipeline, SubSplitRoutesTheLowBandAroundTheSaturationPath)
{
    // With drive and warmth at zero the path is visible: low = LP80(x) goes around the
    // saturation, HP5(x - low) goes through it; both pass the oversampler's filters.
    for (bool protect : { true, false })
    {
        KestrinEngine engine;
        prepareSettled (engine, { .subProtection = protect });

        // The split filters are rebuilt here in double with the engine's corners and Q values: an
        // 80 Hz low-pass at Q 0.5 and a 5 Hz high-pass at Q 0.707.
        juce::dsp::IIR::Filter<double> lowpass[2], highpass[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            lowpass[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, 80.0, 0.5);
            highpass[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (fs, 5.0, 0.707);
        }

        const auto input = makeNoise (2, 3 * blockSize);
        const auto output = render (engine, input);
        juce::AudioBuffer<float> sub (2, input.getNumSamples()), wet (2, input.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float x = input.getSample (ch, i);
                const float low = (float) lowpass[ch].processSample (x);
                // The high band is taken from what remains after subtracting the low band, so
                // without saturation the two bands add back to the input apart from the 5 Hz
                // high-pass.
                const float high = (float) highpass[ch].processSample (x - low);
                // Without protection nothing bypasses the saturation: the whole input goes through
                // the wet path and the sub band is zero.
                sub.setSample (ch, i, protect ? low : 0.0f);
                wet.setSample (ch, i, protect ? high : x);
            }
        }

        // Each band goes through its own round trip and they are summed afterwards, so the
        // comparison relies on the round trip being linear.
        FrameworkRoundTrip().process (sub);
        FrameworkRoundTrip().process (wet);
        auto expected = wet;

        for (int ch = 0; ch < 2; ++ch)
            expected.addFrom (ch, 0, sub, ch, 0, input.getNumSamples());

        // The cuts follow the sum, since the engine applies them after the bands are recombined.
        FrameworkCuts (fs, 20.0f, 20000.0f).process (expected);
        EXPECT_LT (maxDifference (output, expected, 2, 0, input.getNumSamples()), 1e-6f) << "protect " << protect;
    }
}

//==============================================================================
TEST (EngineCrossfade, LastsEightMillisecondsAndMovesSampleBySample)
{
    // The fade's position at the end of each block is where 384 samples at 48 kHz put it on its
    // eased course, whatever the block size, and the output through a change is the same at every size.
    const auto input = makeNoise (2, 4096);
    // Filled from the first block size tried (16), then every other size must match it exactly.
    juce::AudioBuffer<float> first;

    for (int block : { 16, 64, 100, 512 })
    {
        KestrinEngine engine;
        // The settled engine holds the default type; setting Diode afterwards starts a fade at the
        // first sample processed.
        prepareSettled (engine, { .drive = 60, .warmth = 20, .subProtection = true });
        engine.setSaturationType (SaturationType::Diode);
        auto audio = input;
        int done = 0;

        processInBlocks (audio, block,
                         [&] (auto& part)
                         {
            engine.process (part, false);
            done += part.getNumSamples();
            // 384 samples is 8 ms at 48 kHz; after each block the fade must sit on the eased curve
            // at done / 384, so it advances per sample rather than per block.
            EXPECT_NEAR (engine.getTypeCrossfade(), Kestrin::easeInAndOut (std::min (1.0f, (float) done / 384.0f)), 1e-6f)
                << "blocks of " << block;
        });

        if (first.getNumSamples() == 0)
            first = audio;
        else
            EXPECT_EQ (maxDifference (audio, first, 2, 0, 4096), 0.0f) << "blocks of " << block;
    }
}

TEST (EngineCrossfade, ASecondChangeFadesFromWhatWasHeardThen)
{
    // Shares of the curves heard (p is the new curve's progress, on its eased course): a change a
    // sixth of the way into a fade from Tape to Diode fades to Tube from what was heard then,
    // 1 - p Tape and p Diode; a change back to Tape half way keeps what Tape still had.
    Kestrin::CharacterFade fade;
    // A fade prepared at 48 kHz lasts 384 samples, so 64 samples is a sixth of the way.
    fade.prepare (48000.0);
    fade.setType (SaturationType::Diode);
    fade.advance (64);
    // Switching mid-fade freezes what is heard as the outgoing mix and starts a new fade toward
    // Tube from progress zero.
    fade.setType (SaturationType::Tube);
    const float p = Kestrin::easeInAndOut (1.0f / 6.0f);
    EXPECT_NEAR (fade.outgoingShare (SaturationType::Tape), 1.0f - p, 1e-6f);
    EXPECT_NEAR (fade.outgoingShare (SaturationType::Diode), p, 1e-6f);
    EXPECT_EQ (fade.outgoingShare (SaturationType::Tube), 0.0f);
    // 192 more samples put the new fade at 192 / 384 = 0.5; getProgress reports the raw linear
    // position, not the eased one.
    fade.advance (192);
    EXPECT_TRUE (fade.isFading());
    EXPECT_TRUE (fade.isHeard (SaturationType::Diode));
    EXPECT_FALSE (fade.isHeard (SaturationType::Transistor));
    EXPECT_NEAR (fade.getProgress(), 0.5f, 1e-6f);

    // Switching back to Tape at half way scales the old outgoing shares by one half and gives Tube
    // the other half as outgoing; Tape ends up both outgoing and incoming.
    fade.setType (SaturationType::Tape);
    EXPECT_NEAR (fade.outgoingShare (SaturationType::Tape), 0.5f * (1.0f - p), 1e-6f);
    EXPECT_NEAR (fade.outgoingShare (SaturationType::Diode), 0.5f * p, 1e-6f);
    EXPECT_NEAR (fade.outgoingShare (SaturationType::Tube), 0.5f, 1e-6f);
    // After 384 more samples progress reaches 1 but the fade still counts as running; it ends only
    // after one further sample.
    fade.advance (384);
    EXPECT_FLOAT_EQ (fade.getProgress(), 1.0f);
    fade.advance (1);
    EXPECT_FALSE (fade.isFading());
    EXPECT_FALSE (fade.isHeard (SaturationType::Tube));

    // A reset ends a fade: the engine plays the current curve alone.
    KestrinEngine engine;
    prepareSettled (engine, { .drive = 60 });
    engine.setSaturationType (SaturationType::Tube);
    // Below 1 means the type change started a fade rather than switching at once.
    EXPECT_LT (engine.getTypeCrossfade(), 1.0f);
    engine.reset();
    EXPECT_EQ (engine.getTypeCrossfade(), 1.0f);
    EXPECT_EQ (engine.getSaturationType(), SaturationType::Tube);
}

//==============================================================================
TEST (EngineBuffers, LongerBlocksThanPreparedAreSlicedWithoutMemoryAndMatchPreparedSizeBlocks)
{
    // Hosts do send more than they promised; the engine works through such a block in slices
    // of the prepared size, with a drive change arriving with the long block.
    const Settings s { .drive = 70, .warmth = 40, .type = SaturationType::Tube, .subProtection = true };
    // The input is 12288 samples; host blocks of 257, 3000 and 4096 each exceed the prepared 256.
    constexpr int prepared = 256;
    const auto input = makeNoise (2, 16 * prepared * 3);

    for (int hostBlock : { prepared + 1, 3000, 16 * prepared })
    {
        KestrinEngine sliced, regular;
        prepareSettled (sliced, s, fs, prepared);
        prepareSettled (regular, s, fs, prepared);

        auto a = input, b = input;
        long allocations = 0;
        int blockIndex = 0;

        processInBlocks (a, hostBlock,
                         [&] (auto& block)
                         {
            // The drive change arrives only with the second host block; it must take effect at the
            // same sample as in the regular engine.
            sliced.setDrive (blockIndex++ == 1 ? 20.0f : 70.0f);
            // Counts heap allocations for the duration of one process call; slicing a long block
            // must reuse the prepared buffers.
            ScopedAllocationCounter counter;
            sliced.process (block, false);
            allocations += counter.getCount();
        });

        // The same audio in prepared-size blocks, with the drive changes at the same samples.
        for (int start = 0; start < input.getNumSamples(); start += hostBlock)
        {
            const int length = std::min (hostBlock, input.getNumSamples() - start);
            // Drive is set once per host block, before its prepared-size slices, mirroring how the
            // sliced engine receives it.
            regular.setDrive (start / hostBlock == 1 ? 20.0f : 70.0f);
            juce::AudioBuffer<float> hostPart (b.getArrayOfWritePointers(), 2, start, length);
            processInBlocks (hostPart, prepared, [&] (auto& block) { regular.process (block, false); });
        }

        EXPECT_EQ (allocations, 0) << "host block " << hostBlock;
        // An oversized block must not grow the prepared size as a side effect.
        EXPECT_EQ (sliced.getMaxBlockSize(), prepared);
        // Exact equality: slicing inside the engine must give the same samples as slicing outside
        // it.
        EXPECT_EQ (maxDifference (a, b, 2, 0, input.getNumSamples()), 0.0f) << "host block " << hostBlock;
    }
}

TEST (EngineBuffers, SteadySettingsGiveTheSameOutputAtEveryBlockSize)
{
    // Filters in series run a few frames apart and the tube bias two samples a step; blocks
    // shorter than either, or of odd length, must not change the output. The oversamplers
    // snap state below 1e-8 to zero at the end of each block, as the framework's do, which
    // moves the last bit of a sample here and there (3e-8 at blocks of one; Best's warmth, at
    // its top rate, hands that on as the last bit of a sample near full scale, 1.2e-7).
    const auto input = makeNoise (2, 3000);

    // numSaturationTypes is the count of valid types, so every type is checked at the lowest and
    // highest quality.
    for (int t = 0; t < numSaturationTypes; ++t)
    {
        for (auto quality : { Quality::Standard, Quality::Best })
        {
            const Settings s {
                .drive = 60, .warmth = 50, .type = static_cast<SaturationType> (t), .subProtection = true, .quality = quality
            };
            KestrinEngine reference;
            prepareSettled (reference, s);
            const auto expected = render (reference, input);

            for (int block : { 1, 2, 3, 5, 77 })
            {
                KestrinEngine engine;
                prepareSettled (engine, s);
                // 1.5e-7 leaves room for the 1.2e-7 worst case described above while still
                // catching any real block-size dependence.
                EXPECT_LT (maxDifference (render (engine, input, false, block), expected, 2, 0, input.getNumSamples()), 1.5e-7f)
                    << static_cast<SaturationType> (t) << " quality " << (int) quality << ", blocks of " << block;
            }
        }
    }
}

TEST (EngineBuffers, MonoFourChannelAndEmptyBuffers)
{
    const Settings s { .drive = 70, .warmth = 40, .gainDb = 3, .type = SaturationType::Transistor, .subProtection = true };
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
    // The mono channel must match the stereo engine's left output, so channels are processed
    // independently.
    EXPECT_LT (maxDifference (mono, stereo, 1, 0, 1024), 1e-7f);
    // With one channel the right meters are never written and stay at zero.
    EXPECT_EQ (monoEngine.inputLevelRight.load(), 0.0f);
    EXPECT_EQ (monoEngine.outputLevelRight.load(), 0.0f);

    // Four channels: the extra two are neither read nor written.
    KestrinEngine quadEngine;
    prepareSettled (quadEngine, s);
    // Channels 2 and 3 carry separate noise so that any write to them would show against their
    // copied input.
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
    // Confirms the meters held a real value, so an unchanged level means the empty buffers left it
    // alone rather than both being zero.
    EXPECT_GT (levelBefore, 0.0f);
}

TEST (EngineBuffers, LevelsArePeaksBeforeAndAfterProcessing)
{
    KestrinEngine engine;
    prepareSettled (engine, { .mix = 0, .gainDb = -12, .subProtection = true });
    auto audio = makeNoise (2, 512, 0.8f);
    // Planted peaks give each channel a known maximum; the right channel's -0.7 becomes -0.35
    // after the 0.5 gain.
    audio.setSample (0, 100, 0.9f);
    audio.setSample (1, 200, -0.7f);
    audio.applyGain (1, 0, 512, 0.5f);
    const auto input = audio;
    engine.process (audio, false);

    EXPECT_FLOAT_EQ (engine.inputLevelLeft.load(), input.getMagnitude (0, 0, 512));
    EXPECT_FLOAT_EQ (engine.inputLevelRight.load(), input.getMagnitude (1, 0, 512));
    EXPECT_FLOAT_EQ (engine.outputLevelLeft.load(), audio.getMagnitude (0, 0, 512));
    EXPECT_FLOAT_EQ (engine.outputLevelRight.load(), audio.getMagnitude (1, 0, 512));
    // Mix 0 with -12 dB (about 0.25 in gain) keeps the output peak well below half the input peak,
    // so the output meter is read after the gain.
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

    // Drive, warmth and mix take percent and clamp to 0 to 1; output gain clamps to plus or minus
    // 24 dB, 10^(24/20) ≈ 15.8489 and its reciprocal ≈ 0.0631; the high cut clamps to 1 to 20 kHz
    // and the low cut to 20 to 500 Hz.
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

    // The cases share one engine and run in order; each getter reads the target set by its own
    // setter.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        cases[i].set();
        EXPECT_NEAR (cases[i].get(), cases[i].expected, 1e-4f) << "case " << i;
    }
}

//==============================================================================
TEST (EngineFilters, EveryFilterIsStableAndOnItsDesignAtEveryRate)
{
    // The engine's filters as designed (the tube's high-pass runs at twice the rate, which
    // leaves its coefficients as they are). Poles inside the unit circle, and at the corner
    // the response the design promises: Q for the low- and high-passes, 1 for the band-pass.
    using Make = Kestrin::FilterDesign::Make;
    enum Response
    {
        lowpass,
        highpass,
        bandpass,
        shelf
    };

    struct Filter
    {
        const char* name;
        double corner, q;
        Response response;
        std::array<double, 6> (*design) (double, double, double);
    };

    // Corners above what a low rate allows are passed through limitCorner before design, so the 20
    // kHz high cut is still tested at 8 kHz.
    const Filter filters[] = {
        { "warmth low-pass", 200.0, 0.707, lowpass, &Make::makeLowPass },
        { "warmth band-pass", 800.0, 1.0, bandpass, &Make::makeBandPass },
        { "high cut 20 kHz", 20000.0, 0.707, lowpass, &Make::makeLowPass },
        { "high cut 1 kHz", 1000.0, 0.707, lowpass, &Make::makeLowPass },
        { "low cut 20 Hz", 20.0, 0.707, highpass, &Make::makeHighPass },
        { "low cut 500 Hz", 500.0, 0.707, highpass, &Make::makeHighPass },
        { "split high-pass", 5.0, 0.707, highpass, &Make::makeHighPass },
        { "split low-pass", 80.0, 0.5, lowpass, &Make::makeLowPass },
        { "tube high-pass", 20.0, 0.707, highpass, &Make::makeHighPass },
    };

    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0,
                         352800.0, 384000.0 })
    {
        // Checks one designed section: stability from its poles and, when a corner value is given,
        // its magnitude at the corner.
        auto check = [rate] (const char* name, const Kestrin::BiquadPair& pair, double corner, double expectedAtCorner)
        {
            const auto& s = pair.getSection();
            // Poles are the roots of z^2 + a1 z + a2. Complex roots share the radius sqrt(a2);
            // real roots are (-a1 ± sqrt(discriminant)) / 2, and the larger magnitude decides.
            const double discriminant = s.a1 * s.a1 - 4.0 * s.a2;
            const double radius = discriminant < 0.0 ? std::sqrt (s.a2)
                                                     : std::max (std::abs (-s.a1 + std::sqrt (discriminant)),
                                                                 std::abs (-s.a1 - std::sqrt (discriminant)))
                                                           / 2.0;
            EXPECT_LT (radius, 1.0) << name << " at " << rate << " Hz";

            // Shelves pass 0 here, so only their stability is checked.
            if (expectedAtCorner > 0.0)
            {
                // The section stores c1 and c2 rather than b1 and b2; adding a1 * b0 and a2 * b0
                // back recovers the ordinary numerator.
                const double b1 = s.c1 + s.a1 * s.b0, b2 = s.c2 + s.a2 * s.b0;
                // z here is e^(-jω) at the corner, so the powers of z in the transfer function
                // stand for delays of one and two samples.
                const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * corner / rate);
                const auto response = (s.b0 + b1 * z + b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
                EXPECT_NEAR (std::abs (response), expectedAtCorner, 1.0e-6) << name << " at " << rate << " Hz";
            }
        };

        for (const auto& f : filters)
        {
            const double corner = Kestrin::FilterDesign::limitCorner (f.corner, rate);
            Kestrin::BiquadPair pair;
            pair.design (f.design (rate, corner, f.q));
            // At the corner the low- and high-pass magnitude equals Q (0.707 or 0.5 here); the
            // band-pass peaks at 1.
            check (f.name, pair, corner, f.response == bandpass ? 1.0 : f.q);
        }

        // Unity, a 2 dB boost and a 1.5 dB cut, so both shelf directions are designed at every
        // rate.
        for (double gain : { 1.0, juce::Decibels::decibelsToGain (2.0), juce::Decibels::decibelsToGain (-1.5) })
        {
            Kestrin::BiquadPair low, high;
            low.design (Make::makeLowShelf (rate, Kestrin::FilterDesign::limitCorner (120.0, rate), 0.6, gain));
            high.design (Make::makeHighShelf (rate, Kestrin::FilterDesign::limitCorner (8000.0, rate), 0.5, gain));
            check ("low shelf", low, 0.0, 0.0);
            check ("high shelf", high, 0.0, 0.0);
        }
    }
}
