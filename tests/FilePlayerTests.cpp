// The app's file player, driven block by block as a device drives it: what reaches the processor
// (loops, fades, resampling, the live input) and where the play position says playback is.
#include "DemoClip.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "standalone/FilePlayer.h"

#include "support/AllocationCounter.h"
#include "support/FakeAudioDevice.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using FakeDevice = KestrinTest::FakeAudioDevice;

// Passes its input through untouched, so that the output is what the player fed it.
class PassThrough final : public juce::AudioProcessor
{
public:
    PassThrough()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo())
                                    .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "PassThrough"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

std::shared_ptr<Kestrin::LoadedAudio> makeAudio (juce::AudioBuffer<float> samples, double rate)
{
    auto audio = std::make_shared<Kestrin::LoadedAudio>();
    audio->file = juce::File ("/tmp/kestrin-player-test.wav");
    audio->samples = std::move (samples);
    audio->sampleRate = rate;
    return audio;
}

// A player on a fake device, with the device's input, run block by block.
struct Rig
{
    Rig (juce::AudioProcessor& processor, std::shared_ptr<Kestrin::LoadedAudio> audio, double deviceRate = 48000.0,
         int deviceBlockSize = 256)
        : device (deviceRate, deviceBlockSize), blockSize (deviceBlockSize)
    {
        player.setAudio (std::move (audio));
        player.setProcessor (&processor);
        player.audioDeviceAboutToStart (&device);
    }

    ~Rig()
    {
        player.audioDeviceStopped();
        player.setProcessor (nullptr);
    }

    // Runs `numSamples` (whole blocks), with `before` called at the start of each block, which is
    // given the number of samples already run.
    juce::AudioBuffer<float> run (int numSamples, const std::function<void (int)>& before = {})
    {
        juce::AudioBuffer<float> output (2, numSamples);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            if (before != nullptr)
                before (done);

            const auto count = std::min (blockSize, numSamples - done);
            const float* inputs[] = { input.getReadPointer (0, done % input.getNumSamples()),
                                      input.getReadPointer (1, done % input.getNumSamples()) };
            player.audioDeviceIOCallbackWithContext (inputs, 2, block.getArrayOfWritePointers(), 2, count, {});

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, done, block, ch, 0, count);
        }

        return output;
    }

    std::atomic<bool> muted { false };
    Kestrin::FilePlayer player { muted };
    FakeDevice device;
    int blockSize;
    juce::AudioBuffer<float> input { KestrinTest::makeNoise (2, 48000, 0.25f, 7) };
};

// A ramp that names each sample by its index, so that the output says which sample it was.
juce::AudioBuffer<float> makeIndexRamp (int numSamples)
{
    juce::AudioBuffer<float> ramp (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        ramp.setSample (0, i, (float) i / 65536.0f);
        ramp.setSample (1, i, -(float) i / 65536.0f);
    }

    return ramp;
}

int fadeLength (double deviceRate)
{
    return (int) std::ceil (Kestrin::FilePlayer::fadeSeconds * deviceRate);
}
} // namespace

TEST (FilePlayer, PlaysTheFileSampleExactlyAndLoopsTheRegion)
{
    // Past the fade-in, every output sample is the next file sample: straight on, then round the
    // region, for region ends that fall inside a block and on a block's edge.
    struct Case
    {
        juce::int64 start, end;
    };

    for (const auto c : { Case { 1000, 1700 }, Case { 512, 1024 }, Case { 3, 4000 } })
    {
        SCOPED_TRACE (juce::String (c.start) + " to " + juce::String (c.end));
        PassThrough processor;
        Rig rig (processor, makeAudio (makeIndexRamp (20000), 48000.0));
        rig.player.setLoopRegion ({ c.start, c.end });
        rig.player.setLooping (true);
        rig.player.setPlaying (true);

        const auto output = rig.run (48000);
        const auto length = c.end - c.start;
        const auto fade = fadeLength (48000.0);
        juce::int64 expected = 0;
        int wrongSamples = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            if (i >= fade)
                wrongSamples += output.getSample (0, i) != (float) expected / 65536.0f
                                || output.getSample (1, i) != -(float) expected / 65536.0f;

            ++expected;

            if (expected == c.end)
                expected = c.start;
        }

        EXPECT_EQ (wrongSamples, 0);
        EXPECT_EQ (rig.player.getPosition(), expected) << "the position is the next sample, with no latency to take off";
        EXPECT_LT (rig.player.getPosition(), c.end);
        EXPECT_GE (length, 1);
    }
}

TEST (FilePlayer, StartsStopsSeeksAndSwitchesWithoutAClick)
{
    // On a steady file, each action fades the input out and in again over 5 ms: no step between
    // neighbouring samples is larger than the fade's, and the level comes back in full.
    constexpr float level = 0.5f;
    constexpr double rate = 48000.0;
    const auto fadeStep = level / (float) (Kestrin::FilePlayer::fadeSeconds * rate);

    struct Case
    {
        const char* action;
        std::function<void (Kestrin::FilePlayer&)> act;
        float levelAfter; // at the end of the run
    };

    const Case cases[] = {
        { "start", [] (Kestrin::FilePlayer& p) { p.setPlaying (true); }, level },
        { "seek while playing", [] (Kestrin::FilePlayer& p) { p.seek (30000); }, level },
        { "pause", [] (Kestrin::FilePlayer& p) { p.setPlaying (false); }, 0.0f },
        { "switch to the muted input", [] (Kestrin::FilePlayer& p) { p.setSource (Kestrin::FilePlayer::Source::input); }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        PassThrough processor;
        juce::AudioBuffer<float> steady (2, 96000);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (steady.getWritePointer (ch), level, steady.getNumSamples());

        Rig rig (processor, makeAudio (std::move (steady), rate));
        rig.muted = true;

        if (std::string (c.action) != "start")
            rig.player.setPlaying (true);

        const auto output = rig.run (24000,
                                     [&] (int done)
                                     {
            if (done == 8192)
                c.act (rig.player);
        });

        float largestStep = 0.0f;

        for (int i = 8192; i < output.getNumSamples(); ++i)
            largestStep = std::max (largestStep, std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));

        EXPECT_LE (largestStep, fadeStep * 1.001f);
        EXPECT_GT (largestStep, fadeStep * 0.5f) << "the action did something";
        EXPECT_EQ (output.getSample (0, output.getNumSamples() - 1), c.levelAfter);
    }
}

TEST (FilePlayer, PlaysTheLiveInputWhenSwitchedToItAndNothingWhenItIsMuted)
{
    PassThrough processor;
    Rig rig (processor, makeAudio (makeIndexRamp (48000), 48000.0));
    rig.player.setSource (Kestrin::FilePlayer::Source::input);
    const auto fade = fadeLength (48000.0);

    const auto live = rig.run (4096);
    EXPECT_EQ (KestrinTest::maxDifference (live, rig.input, 2, fade, 4096 - fade), 0.0f);
    EXPECT_EQ (rig.player.getPosition(), 0) << "the file waits where it was";

    rig.muted = true;
    const auto muted = rig.run (4096);
    EXPECT_EQ (muted.getMagnitude (0, 4096), 0.0f);
}

TEST (FilePlayer, ResamplesToTheDevicesRateKeepingPitchLevelAndLength)
{
    // A 1 kHz tone in files at three rates, played on a 48 kHz device: 1 kHz out, at the file's
    // level, with little besides it, and the whole file takes its own length in time.
    for (const auto fileRate : { 44100.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (fileRate);
        constexpr double deviceRate = 48000.0, frequency = 1000.0;
        constexpr float level = 0.5f;
        const auto fileLength = (int) fileRate; // one second
        PassThrough processor;
        Rig rig (processor, makeAudio (KestrinTest::makeSine (2, fileLength, frequency, fileRate, level), fileRate), deviceRate);
        rig.player.setPlaying (true);

        const auto output = rig.run (72000);

        // Fit a 1 kHz sine over the steady middle; what is left is the interpolator's error.
        const int start = 4800, count = 38400; // 0.1 s to 0.9 s: 800 whole cycles
        double sinSum = 0.0, cosSum = 0.0;

        for (int i = start; i < start + count; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / deviceRate;
            sinSum += output.getSample (0, i) * std::sin (phase);
            cosSum += output.getSample (0, i) * std::cos (phase);
        }

        const auto a = 2.0 * sinSum / count, b = 2.0 * cosSum / count;
        double residual = 0.0;

        for (int i = start; i < start + count; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / deviceRate;
            const auto error = output.getSample (0, i) - (a * std::sin (phase) + b * std::cos (phase));
            residual += error * error;
        }

        const auto amplitude = std::hypot (a, b);
        const auto residualDb = 10.0 * std::log10 (residual / count / (amplitude * amplitude / 2.0));
        std::cout << fileRate << " Hz file on a 48 kHz device: level " << juce::Decibels::gainToDecibels (amplitude)
                  << " dBFS, residual " << residualDb << " dBc\n";

        EXPECT_NEAR (amplitude, level, level * 0.001);
        EXPECT_LT (residualDb, -80.0);

        // The file ends one second (plus the interpolator's delay) after it started, and the player
        // stops there, waiting at the start.
        int lastSound = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > 1.0e-3f)
                lastSound = i;

        const auto interpolatorDelay = juce::WindowedSincInterpolator::getBaseLatency() * deviceRate / fileRate;
        EXPECT_NEAR (lastSound, deviceRate + interpolatorDelay, 2.0 + deviceRate / frequency / 2.0);
        EXPECT_FALSE (rig.player.isPlaying());
        EXPECT_EQ (rig.player.getPosition(), 0);
    }
}

TEST (FilePlayer, BypassWhilePlayingKeepsTheOutputAlignedAndThePositionGoingOn)
{
    // Through Kestrin itself: the output lags the file by the latency the processor reports, with
    // bypass off and after it is switched on halfway, and the position moves on with the samples.
    KestrinAudioProcessor processor;
    constexpr double rate = 48000.0;
    const auto noise = KestrinTest::makeNoise (2, 96000, 0.25f, 3);
    Rig rig (processor, makeAudio (noise, rate), rate, 512);
    auto& bypass = *processor.apvts.getParameter (Kestrin::Parameters::ID::bypass);
    rig.player.setPlaying (true);

    std::vector<juce::int64> positions;
    const auto output = rig.run (48128,
                                 [&] (int done)
                                 {
        positions.push_back (rig.player.getPosition());

        if (done == 24064)
            bypass.setValueNotifyingHost (1.0f);
    });

    const auto latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);

    // The lag that lines the output up best with the file, over each half.
    const auto bestLag = [&] (int from, int to)
    {
        int best = -1;
        double bestScore = -1.0;

        for (int lag = 0; lag < 64; ++lag)
        {
            double score = 0.0;

            for (int i = from; i < to; ++i)
                score += output.getSample (0, i) * noise.getSample (0, i - lag);

            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }

        return best;
    };

    EXPECT_EQ (bestLag (4000, 24000), latency) << "processed";
    EXPECT_EQ (bestLag (26000, 48000), latency) << "bypassed";

    for (size_t i = 2; i < positions.size(); ++i)
        EXPECT_EQ (positions[i] - positions[i - 1], 512) << "block " << i;
}

TEST (FilePlayer, WithAutoGainOnBypassAndTheABSwitchCompareAtMatchedLoudness)
{
    // The demo clip played through slot A (Transistor, lightly driven), slot B (driven hard, warm)
    // and bypass: with Auto Gain on, the three play within 1 dB of each other; without it, B
    // is several dB louder than bypass.
    constexpr double rate = 48000.0;
    constexpr int length = 96256, from = 24064; // whole blocks; the level from half a second on
    const auto clip = Kestrin::makeDemoClip (rate, 4.0);
    namespace ID = Kestrin::Parameters::ID;

    enum class Listen
    {
        slotA,
        slotB,
        bypass
    };

    const auto levelOf = [&] (bool autoGain, Listen listen)
    {
        KestrinAudioProcessor processor;
        const auto set = [&] (const char* id, float plain)
        {
            auto& parameter = *processor.apvts.getParameter (id);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
        };

        set (ID::autoGain, autoGain ? 1.0f : 0.0f);
        set (ID::saturationType, (float) SaturationType::Transistor);
        set (ID::drive, 20.0f);
        processor.getPresetManager().copyActiveSlotToOther();
        processor.getPresetManager().selectSlot (1);
        set (ID::drive, 80.0f);
        set (ID::warmth, 60.0f);

        if (listen == Listen::slotA)
            processor.getPresetManager().selectSlot (0);

        set (ID::bypass, listen == Listen::bypass ? 1.0f : 0.0f);

        Rig rig (processor, makeAudio (clip, rate), rate, 512);
        rig.player.setPlaying (true);
        const auto output = rig.run (length);
        double sum = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < length; ++i)
                sum += (double) output.getSample (ch, i) * output.getSample (ch, i);

        return 10.0 * std::log10 (sum / (2.0 * (length - from)));
    };

    const auto bypassed = levelOf (true, Listen::bypass);
    EXPECT_LT (std::abs (levelOf (true, Listen::slotB) - bypassed), 1.0) << "B against bypass";
    EXPECT_LT (std::abs (levelOf (true, Listen::slotA) - bypassed), 1.0) << "A against bypass";
    EXPECT_GT (levelOf (false, Listen::slotB) - levelOf (false, Listen::bypass), 3.0) << "without Auto Gain";
}

TEST (FilePlayer, NeverAllocatesOnTheAudioThread)
{
    // Every path of the callback with Kestrin behind it: playing resampled, a loop going round, a
    // jump, a pause, the live input, and a device that sends more than it said it would.
    KestrinAudioProcessor processor;
    Rig rig (processor, makeAudio (KestrinTest::makeNoise (2, 44100, 0.3f, 5), 44100.0), 48000.0, 256);
    rig.player.setLoopRegion ({ 1000, 9000 });
    rig.player.setLooping (true);
    rig.player.setPlaying (true);
    rig.run (2048); // the processor's first blocks, as a host's first callbacks

    const std::function<void (Kestrin::FilePlayer&)> actions[] = {
        [] (Kestrin::FilePlayer&) {},
        [] (Kestrin::FilePlayer& p) { p.seek (20000); },
        [] (Kestrin::FilePlayer& p) { p.setPlaying (false); },
        [] (Kestrin::FilePlayer& p) { p.setSource (Kestrin::FilePlayer::Source::input); },
        [] (Kestrin::FilePlayer& p)
        {
        p.setSource (Kestrin::FilePlayer::Source::file);
        p.setPlaying (true);
        },
    };

    juce::AudioBuffer<float> output (2, 1024);
    const float* inputs[] = { rig.input.getReadPointer (0), rig.input.getReadPointer (1) };

    for (const auto& act : actions)
    {
        act (rig.player);
        KestrinTest::ScopedAllocationCounter counter;

        for (int block = 0; block < 40; ++block)
            rig.player.audioDeviceIOCallbackWithContext (inputs, 2, output.getArrayOfWritePointers(), 2,
                                                         block % 8 == 7 ? 1024 : 256, {});

        EXPECT_EQ (counter.getCount(), 0);
    }
}

TEST (FilePlayer, AtADeviceRateOtherThanTheFilesThePositionIsWhatIsHeard)
{
    // A 96 kHz file on a 48 kHz device, through Kestrin: the position the player shows (and its
    // loop points and compare switches go by) is the file sample coming out now, so the
    // processor's delay, counted in device samples, is counted again in file samples. A click
    // in the file comes out at device sample `heardAt`; from there the position runs on at two
    // file samples a device sample. Taken as file samples as it stands, the delay would put the
    // position 6 samples ahead.
    KestrinAudioProcessor processor;
    constexpr double fileRate = 96000.0, deviceRate = 48000.0;
    constexpr int clickAt = 96000, blockSize = 256;
    juce::AudioBuffer<float> file (2, 2 * clickAt);
    file.clear();
    file.setSample (0, clickAt, 0.5f);
    file.setSample (1, clickAt, 0.5f);
    Rig rig (processor, makeAudio (file, fileRate), deviceRate, blockSize);
    rig.player.setPlaying (true);

    std::vector<juce::int64> positionAfterBlock;
    const auto output = rig.run (64000,
                                 [&] (int done)
                                 {
        if (done > 0)
            positionAfterBlock.push_back (rig.player.getPosition());
    });

    int heardAt = 0;

    for (int i = 0; i < output.getNumSamples(); ++i)
        if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, heardAt)))
            heardAt = i;

    ASSERT_GT (heardAt, 0);
    const auto heardByBlockEnd = [&] (size_t block) { return (double) ((int) (block + 1) * blockSize - heardAt); };

    for (size_t block = (size_t) heardAt / blockSize + 1; block < positionAfterBlock.size(); block += 20)
        EXPECT_NEAR ((double) positionAfterBlock[block], clickAt + 2.0 * heardByBlockEnd (block), 2.0) << "block " << block;
}
