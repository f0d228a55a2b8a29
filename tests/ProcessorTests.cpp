/*
 * Checks the Kestrin audio processor from the host's side: its parameter table and text, fixed
 * identity answers, bus layouts, reported latency, how parameter values reach the engine, and that
 * processBlock never allocates. Each test builds fresh processors, sets plain values with the
 * support helpers, prepares them, and feeds test signals through processBlock or
 * processBlockBypassed. It then compares outputs, latencies or engine state. Several tests reach
 * into the processor's public apvts and engine members to read what the audio path was handed. The
 * latency tests also print the measured latency for each quality and rate to standard output.
 */
#include "plugin/EngineParameters.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/PlainSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace KestrinTest;
namespace ID = Kestrin::Parameters::ID;

namespace
{
// Takes the buffer by value, so the caller's signal is unchanged and can be reused. It returns the
// largest absolute sample over every channel after one processBlock call with an empty MIDI
// buffer.
float processedPeak (KestrinAudioProcessor& processor, juce::AudioBuffer<float> audio)
{
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    return audio.getMagnitude (0, audio.getNumSamples());
}
} // namespace

TEST (ProcessorParameters, TableOfIdsNamesRangesDefaultsAndLabels)
{
    // One row per parameter, in the order the processor exposes them. The table's position is
    // checked against the parameter list's index, so reordering either one fails the test.
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
        const char* label;
    };

    const Row rows[] = {
        { "drive", "Drive", 0, 100, 0.1f, 1.0f, 0, "%" },
        { "warmth", "Warmth", 0, 100, 0.1f, 1.0f, 25, "%" },
        { "satType", "Saturation Type", 0, 3, 1.0f, 1.0f, 0, "" },
        { "mix", "Mix", 0, 100, 0.1f, 1.0f, 100, "%" },
        { "outputGain", "Output Gain", -24, 24, 0.1f, 1.0f, 0, "dB" },
        { "highCut", "High Cut", 1000, 20000, 0.1f, 0.35f, 20000, "Hz" },
        { "lowCut", "Low Cut", 20, 500, 0.1f, 0.35f, 20, "Hz" },
        { "subProtection", "Sub Protection", 0, 1, 1.0f, 1.0f, 1, "" },
        { "bypass", "Bypass", 0, 1, 1.0f, 1.0f, 0, "" },
        { "quality", "Quality", 0, 2, 1.0f, 1.0f, 0, "" },
        { "autoGain", "Auto Gain", 0, 1, 1.0f, 1.0f, 0, "" },
        { "renderQuality", "Render Quality", 0, 2, 1.0f, 1.0f, 2, "" },
    };

    KestrinAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Asserts rather than expects, because the loop below indexes the parameter list by the
    // table's row count.
    ASSERT_EQ (parameters.size(), (int) std::size (rows));

    for (int index = 0; index < (int) std::size (rows); ++index)
    {
        const auto& row = rows[index];
        // A failed cast gives nullptr, which the assert turns into a clean failure instead of a
        // crash on the next line.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (row.id);

        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // 100 is the maximum length asked for, well above every name in the table, so the full
        // name comes back.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // Checks the default twice: as the parameter declares it, and as the raw atomic value the
        // audio thread reads.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);
    }

    // Indices follow the rows table: 2 is satType, 7 subProtection, 8 bypass, 9 quality and 11
    // renderQuality.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters[2]);
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices, (juce::StringArray { "Tape", "Tube", "Transistor", "Diode" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[7]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[8]), nullptr);
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (parameters[9]);
    ASSERT_NE (quality, nullptr);
    EXPECT_EQ (quality->choices, (juce::StringArray { "Standard", "High", "Best" }));
    auto* renderQuality = dynamic_cast<juce::AudioParameterChoice*> (parameters[11]);
    ASSERT_NE (renderQuality, nullptr);
    EXPECT_EQ (renderQuality->choices, (juce::StringArray { "As Quality", "Best", "Ultra" }));

    // The skew puts most of each cut's travel at the low end.
    EXPECT_NEAR (processor.apvts.getParameter ("lowCut")->convertFrom0to1 (0.5f), 86.2f, 0.1f);
    // With skew 0.35 the mapping is start + (end - start) * p^(1/0.35). At p = 0.5 that gives
    // 0.5^2.857, about 0.138. For lowCut that is 20 + 480 * 0.138 ≈ 86.2; for highCut it is 1000 +
    // 19000 * 0.138 ≈ 3622.
    EXPECT_NEAR (processor.apvts.getParameter ("highCut")->convertFrom0to1 (0.5f), 3622.0f, 1.0f);
    // At p = 0.25, p^2.857 is about 0.019. That gives 20 + 480 * 0.019 ≈ 29.1 Hz and 1000 + 19000
    // * 0.019 ≈ 1362 Hz, so half the knob covers under a seventh of the range.
    EXPECT_NEAR (processor.apvts.getParameter ("lowCut")->convertFrom0to1 (0.25f), 29.1f, 0.1f);
    EXPECT_NEAR (processor.apvts.getParameter ("highCut")->convertFrom0to1 (0.25f), 1362.0f, 1.0f);
}

TEST (ProcessorParameters, HostsShowAndTakeValuesWithTheirUnits)
{
    // What a host shows for a value, and what it makes of what a user types, as plain values.
    KestrinAudioProcessor processor;

    struct Case
    {
        const char* id;
        float plain;
        const char* shown;
        const char* typed;
        float parsed;
    };

    // Each case pairs a plain value with its displayed text, and a typed string with the plain
    // value it should parse to. highCut switches to kHz with three significant figures. lowCut
    // shows whole hertz. A positive gain carries a "+". Choice and switch parameters show and take
    // their names.
    const Case cases[] = {
        { ID::warmth, 62.5f, "62.5 %", "62.5", 62.5f },        { ID::mix, 100.0f, "100.0 %", "40 %", 40.0f },
        { ID::outputGain, -3.0f, "-3.0 dB", "-3 dB", -3.0f },  { ID::outputGain, 6.0f, "+6.0 dB", "+6dB", 6.0f },
        { ID::highCut, 1200.0f, "1.20 kHz", "1.2k", 1200.0f }, { ID::highCut, 12000.0f, "12.0 kHz", "12 kHz", 12000.0f },
        { ID::lowCut, 86.2f, "86 Hz", "86.2 Hz", 86.2f },      { ID::drive, 0.0f, "0.0 %", "0", 0.0f },
        { ID::saturationType, 1.0f, "Tube", "Diode", 3.0f },   { ID::bypass, 1.0f, "On", "Off", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& parameter = *processor.apvts.getParameter (c.id);
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.plain), 64), c.shown) << c.id;
        // Typed text goes through getValueForText into 0..1 and back to plain. The 0.05 tolerance
        // absorbs the 0.1 interval snapping and float error.
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValueForText (c.typed)), c.parsed, 0.05f)
            << c.id << " '" << c.typed << "'";
    }

    // Text that is no number in the unit leaves the default, never a wild value.
    auto& lowCut = *processor.apvts.getParameter (ID::lowCut);
    // Covers a word, a number with the wrong unit, and empty text; lowCut's default is 20 Hz.
    for (const char* typed : { "loud", "12 dB", "" })
        EXPECT_NEAR (lowCut.convertFrom0to1 (lowCut.getValueForText (typed)), 20.0f, 0.05f) << "'" << typed << "'";
}

TEST (ProcessorIdentity, FixedAnswersToTheHost)
{
    KestrinAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Kestrin");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    // A false here means hosts hand over float buffers only, which matches processBlock taking
    // AudioBuffer<float> throughout this file.
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // A default-constructed processor starts stereo in and stereo out.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorIdentity, TheHostsBypassIsOursInEveryFrameworkFormat)
{
    // LV2 has its own wrapper, which maps the host's "enabled" port to the same bypass path.
    using Wrapper = juce::AudioProcessor::WrapperType;

    // The second element of each pair allows a format whose bypass is not the parameter (nullptr
    // is then expected). All three listed here expect the bypass parameter.
    for (auto [wrapper, ours] :
         { std::pair { Wrapper::wrapperType_VST3, true }, std::pair { Wrapper::wrapperType_Standalone, true },
           std::pair { Wrapper::wrapperType_Undefined, true } })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        KestrinAudioProcessor processor;
        // The wrapper type is framework-wide state for the next construction, so it is reset at
        // once so that later processors are not built as a leftover format.
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);

        EXPECT_EQ (processor.getBypassParameter(), ours ? processor.apvts.getParameter (ID::bypass) : nullptr)
            << juce::AudioProcessor::getWrapperTypeDescription (wrapper);
    }
}

TEST (ProcessorBuses, OnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // Accepted only when input and output are the same set and that set is mono or stereo.
    // Mismatched widths, surround and disabled buses are refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    KestrinAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (ProcessorLatency, ReportedAfterPrepareAndRestoredAtTheNextBlock)
{
    KestrinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_GT (processor.engine.getLatencySamples(), 0);
    EXPECT_EQ (processor.getLatencySamples(), processor.engine.getLatencySamples());

    // Overwrites the reported latency by hand. The next processBlock must report the engine's
    // figure again, so the value a host reads recovers from anything that changed it between
    // blocks.
    processor.setLatencySamples (0);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    EXPECT_EQ (processor.getLatencySamples(), processor.engine.getLatencySamples());
}

TEST (ProcessorLatency, AnImpulseComesOutAtTheReportedLatencyInEveryMode)
{
    // Bypassed, dry (mix 0) and fully wet at drive 0, every mode must come out alike and
    // line up with the latency the host compensates, or a parallel copy of the track combs
    // against it. (Warmth at 0, and sub protection off, whose 5 Hz high-pass only the wet
    // path has: otherwise mix 100 is coloured a little.)
    struct Mode
    {
        const char* name;
        float bypass, mix;
    };

    // The impulse sits 20000 samples in, after a stretch of silence. The 4096-sample window read
    // from there must be longer than any latency at these rates, because peakIndex measures the
    // delay within that window.
    constexpr int impulseAt = 20000, responseLength = 4096;

    // Every quality is run at four sample rates. Within one combination all three modes are
    // compared against the first mode's response.
    for (int quality = 0; quality < numQualities; ++quality)
    {
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            std::vector<float> firstResponse;

            for (const auto& mode :
                 { Mode { ID::bypass, 1.0f, 100.0f }, Mode { "mix 0", 0.0f, 0.0f }, Mode { "mix 100", 0.0f, 100.0f } })
            {
                KestrinAudioProcessor processor;
                setPlain (processor, ID::bypass, mode.bypass);
                setPlain (processor, ID::mix, mode.mix);
                setPlain (processor, ID::warmth, 0.0f);
                setPlain (processor, ID::subProtection, 0.0f);
                playQuality (processor, static_cast<Quality> (quality));
                processor.prepareToPlay (rate, 512);
                // Read after prepareToPlay, because that is where the latency for this rate and
                // quality is reported (see ReportedAfterPrepareAndRestoredAtTheNextBlock).
                const int latency = processor.getLatencySamples();

                juce::AudioBuffer<float> audio (2, impulseAt + responseLength);
                audio.clear();
                audio.setSample (0, impulseAt, 1.0f);
                audio.setSample (1, impulseAt, 1.0f);
                juce::MidiBuffer midi;
                // Fed in 512-sample blocks, the block size it was prepared for, as a host would.
                processInBlocks (audio, 512, [&] (auto& block) { processor.processBlock (block, midi); });

                const float* response = audio.getReadPointer (0) + impulseAt;
                const auto peakAt = peakIndex (response, responseLength);
                SCOPED_TRACE (juce::String (mode.name) + " at " + juce::String (rate) + " Hz, "
                              + qualityNames[(size_t) quality].name);
                EXPECT_EQ (peakAt, latency);
                // Both channels got the same impulse, so the right channel's response must equal
                // the left's exactly.
                EXPECT_TRUE (std::equal (response, response + responseLength, audio.getReadPointer (1) + impulseAt));

                if (firstResponse.empty())
                    firstResponse.assign (response, response + responseLength);
                else
                    EXPECT_TRUE (std::equal (firstResponse.begin(), firstResponse.end(), response));
            }

            std::cout << qualityNames[(size_t) quality].name << ", " << rate << " Hz: latency "
                      << peakIndex (firstResponse.data(), (int) firstResponse.size()) << " samples\n";
        }
    }
}

TEST (ProcessorLatency, EveryQualityHasOneLatencySoAChangeNeverMovesIt)
{
    // Changed from the message thread (a click, a preset, a restored state), the quality plays
    // out in the blocks that follow, and the latency hosts compensate for stays where it was:
    // a track never shifts against the others. The audio thread neither reports nor allocates.
    KestrinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto audio = makeNoise (2, 512);
    long allocations = 0;

    // Best appears twice, so the last step returns to a quality already heard after two others.
    for (auto quality : { Quality::Best, Quality::High, Quality::Standard, Quality::Best })
    {
        const int before = processor.getLatencySamples();
        setPlain (processor, ID::quality, (float) quality);
        // Checked straight after the change, before any block: a quality change on the message
        // thread must not touch the reported latency.
        EXPECT_EQ (processor.getLatencySamples(), before) << nameOf (quality);
        // The render quality is at its default of 2 ("Ultra"), so the reported figure is the
        // larger of the live quality's latency and Ultra's.
        EXPECT_EQ (processor.getLatencySamples(),
                   std::max (processor.engine.getLatencySamples (quality), processor.engine.getLatencySamples (Quality::Ultra)))
            << nameOf (quality) << ", rendered at Ultra";

        for (int block = 0; block < 8; ++block)
        {
            // Counts only allocations made inside processBlock. The parameter change above happens
            // outside the counted region.
            ScopedAllocationCounter counter;
            processor.processBlock (audio, midi);
            allocations += counter.getCount();
        }

        EXPECT_EQ (processor.engine.getQuality(), quality);
        // Eight blocks of 512 is 4096 samples, about 85 ms at 48 kHz. The quality switch and its
        // crossfade must finish within that.
        EXPECT_FALSE (processor.engine.isChangingQuality()) << "settled and faded within 8 blocks of 512";
    }

    EXPECT_EQ (allocations, 0);

    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        processor.prepareToPlay (rate, 512);

        // Standard and High must match Best's latency at every rate, including 88.2 kHz, which the
        // impulse test does not cover.
        for (auto quality : { Quality::Standard, Quality::High })
            EXPECT_EQ (processor.engine.getLatencySamples (quality), processor.engine.getLatencySamples (Quality::Best))
                << nameOf (quality) << " at " << rate << " Hz";

        // Ultra's steeper first stage comes a sample later: the quality heard is delayed to it while
        // Ultra is the render quality.
        const int extra = processor.engine.getLatencySamples (Quality::Ultra) - processor.engine.getLatencySamples (Quality::Best);
        // Ultra may be later than the live qualities by zero or one sample, never earlier and
        // never by more.
        EXPECT_GE (extra, 0) << rate << " Hz";
        EXPECT_LE (extra, 1) << rate << " Hz";
        std::cout << rate << " Hz: Ultra's latency is " << extra << " more than the live qualities'\n";
    }
}

TEST (ProcessorLatency, AHostsRenderPlaysTheRenderQualityAtTheLatencyHeard)
{
    // Live at Standard, then rendering offline at each render quality: the render quality plays
    // from the first offline block, started from rest as a render is (to the bit what an engine
    // set to it from the start gives), and the latency never moves.
    const auto input = makeNoise (2, 6 * 512);
    juce::MidiBuffer midi;
    // The same processor runs the same noise either live or offline. setNonRealtime goes before
    // prepareToPlay, so each run starts prepared in that mode.
    const auto run = [&] (KestrinAudioProcessor& processor, bool offline)
    {
        processor.setNonRealtime (offline);
        processor.prepareToPlay (48000.0, 512);
        auto audio = input;
        processInBlocks (audio, 512, [&] (auto& block) { processor.processBlock (block, midi); });
        return audio;
    };

    for (int choice = 0; choice < Kestrin::RenderQualities::numChoices; ++choice)
    {
        // The quality the engine should run while offline, given that the live quality is
        // Standard.
        const auto rendered = Kestrin::RenderQualities::resolve (choice, Quality::Standard);
        SCOPED_TRACE (Kestrin::RenderQualities::names[(size_t) choice].name);
        KestrinAudioProcessor processor;
        setPlain (processor, ID::drive, 70.0f);
        setPlain (processor, ID::renderQuality, (float) choice);
        // A live run first sets the latency the host compensates, and the offline run must keep
        // that figure.
        run (processor, false);
        const int latency = processor.getLatencySamples();
        EXPECT_EQ (processor.engine.getQuality(), Quality::Standard);

        const auto offline = run (processor, true);
        EXPECT_EQ (processor.engine.getQuality(), rendered);
        EXPECT_EQ (processor.getLatencySamples(), latency);

        // When the render quality resolves to Standard, there is no second engine state to compare
        // against.
        if (rendered != Quality::Standard)
        {
            KestrinEngine reference;
            reference.prepare (48000.0, 512);
            reference.reset();
            // The reference engine is built directly with the processor's current values and the
            // render quality. jumpToTargets removes smoothing, so it matches a render that starts
            // from rest. Any difference at all fails.
            Kestrin::applyToEngine (processor.currentValues(), reference);
            reference.setQuality (rendered);
            reference.jumpToTargets();
            auto expected = input;
            processInBlocks (expected, 512, [&] (auto& block) { reference.process (block, false); });
            EXPECT_EQ (maxDifference (offline, expected, 2, 0, input.getNumSamples()), 0.0f);
        }

        // Going back to real time must return the engine to the live quality at the unchanged
        // latency.
        run (processor, false);
        EXPECT_EQ (processor.engine.getQuality(), Quality::Standard);
        EXPECT_EQ (processor.getLatencySamples(), latency);
    }
}

TEST (ProcessorLatency, ARenderQualityChangeWhilePlayingMovesTheOutputBySamplesWithoutAGap)
{
    // Live at Standard, Ultra as the render quality holds the output one sample later; a change
    // of the render quality while a tone plays moves it by that sample (one sample repeated or
    // skipped), never by a stretch of silence: no step between two output samples is more than
    // twice the tone's own largest.
    KestrinAudioProcessor processor;
    // Starting with the top render quality makes the live output one sample later than the live
    // quality alone would need.
    setPlain (processor, ID::renderQuality, (float) Kestrin::RenderQualities::top);
    processor.prepareToPlay (48000.0, 512);
    auto audio = makeSine (2, 100 * 512, 100.0, 48000.0, 0.5f);
    juce::MidiBuffer midi;
    int block = 0;
    std::vector<int> latencies;

    processInBlocks (audio, 512,
                     [&] (auto& part)
                     {
        // At block 40 the render quality drops to "As Quality", removing the extra sample; at
        // block 70 it goes back to top.
        if (block == 40 || block == 70)
            setPlain (processor, ID::renderQuality,
                      (float) (block == 40 ? Kestrin::RenderQualities::asQuality : Kestrin::RenderQualities::top));

        processor.processBlock (part, midi);
        latencies.push_back (processor.getLatencySamples());
        ++block;
    });

    // Block 39 is the last before the drop and block 41 is after it, so the reported latency falls
    // by exactly one. By block 71 it is back where it was.
    EXPECT_EQ (latencies[39], latencies[41] + 1);
    EXPECT_EQ (latencies[71], latencies[39]);
    const auto largestStep = [&] (int from, int to)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = from + 1; i < to; ++i)
                largest = std::max (largest, std::abs (audio.getSample (ch, i) - audio.getSample (ch, i - 1)));

        return largest;
    };
    // The reference is the largest sample-to-sample step while nothing changes, blocks 10 to 38.
    // The check then covers every block from 39 to the end, across both changes.
    const float steady = largestStep (10 * 512, 39 * 512);
    EXPECT_GT (steady, 0.0f);
    // A repeated or skipped sample of a 100 Hz tone stays within twice that step. A gap of silence
    // would jump by up to the tone's full level.
    EXPECT_LE (largestStep (39 * 512, 100 * 512), 2.0f * steady);
}

TEST (ProcessorLatency, AHostsOwnBypassKeepsTheLatency)
{
    // Where the host's bypass cannot be our parameter (LV2's enabled port), the framework
    // calls processBlockBypassed: it must come out like our bypass, at the same latency, not
    // as the undelayed input; and once faded in, the saturation rests there too. (Blocks
    // shorter than the 8 ms fade show a fade that restarts every block.)
    constexpr int impulseAt = 4000, length = 8192;
    std::vector<float> peaks;

    for (bool hostBypass : { false, true })
    {
        KestrinAudioProcessor processor;
        setPlain (processor, ID::drive, 100.0f);
        // Both runs are bypassed, once by our bypass parameter and once by the host calling
        // processBlockBypassed with the parameter left off.
        setPlain (processor, ID::bypass, hostBypass ? 0.0f : 1.0f);
        // 256 samples at 48 kHz is about 5.3 ms, shorter than the 8 ms fade (384 samples).
        processor.prepareToPlay (48000.0, 256);
        // Skips the smoothing so both runs start at full drive 100. The bypass then has to fade
        // the saturation out during the run.
        processor.engine.jumpToTargets();

        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        audio.setSample (0, impulseAt, 1.0f);
        juce::MidiBuffer midi;
        processInBlocks (audio, 256,
                         [&] (auto& block)
                         {
            if (hostBypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        });

        const float* left = audio.getReadPointer (0);
        const auto peakAt = peakIndex (left, length);
        EXPECT_EQ (peakAt, impulseAt + processor.getLatencySamples()) << (hostBypass ? "host's bypass" : "our bypass");
        // After the run, in both cases, the engine must have stopped saturating even though drive
        // is 100.
        EXPECT_FALSE (processor.engine.isSaturating()) << (hostBypass ? "host's bypass" : "our bypass");
        peaks.push_back (left[peakAt]);
    }

    // Same peak height as well as the same position, so the host's bypass sounds like ours.
    EXPECT_NEAR (peaks[0], peaks[1], 1.0e-6f);
}

TEST (ProcessorHandOver, ChoiceTruncatesSwitchesAreStrictAndGainIsLinear)
{
    KestrinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // The raw atomics are written directly below, so values off the parameter grid can be handed
    // over, as the stored value may hold any float.
    auto* satType = processor.apvts.getRawParameterValue (ID::saturationType);
    auto* subProtection = processor.apvts.getRawParameterValue (ID::subProtection);
    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();

    struct TypeCase
    {
        float raw;
        SaturationType expected;
    };

    // Raw choice values truncate: 2.9 reads as Transistor and 1.5 as Tube, not rounded up.
    for (const auto& c : { TypeCase { 0.0f, SaturationType::Tape }, TypeCase { 1.0f, SaturationType::Tube },
                           TypeCase { 2.0f, SaturationType::Transistor }, TypeCase { 3.0f, SaturationType::Diode },
                           TypeCase { 2.9f, SaturationType::Transistor }, TypeCase { 1.5f, SaturationType::Tube } })
    {
        satType->store (c.raw);
        // Each handover is checked after one processBlock, which is where the raw values reach the
        // engine.
        processedPeak (processor, audio);
        EXPECT_EQ (processor.engine.getSaturationType(), c.expected) << "raw " << c.raw;
    }

    // The switch is on only strictly above 0.5: 0.5 is off and 0.51 is on.
    for (auto [raw, on] :
         { std::pair { 0.5f, false }, std::pair { 0.51f, true }, std::pair { 0.0f, false }, std::pair { 1.0f, true } })
    {
        subProtection->store (raw);
        processedPeak (processor, audio);
        EXPECT_EQ (processor.engine.isSubProtectionEnabled(), on) << "raw " << raw;
    }

    // Decibels become a linear factor 10^(dB/20): -24 dB is 0.0631, +24 dB is 15.849 and 0 dB is
    // 1. The relative tolerance scales with each gain.
    for (auto [db, gain] : { std::pair { -24.0f, 0.0630957f }, std::pair { 24.0f, 15.848932f }, std::pair { 0.0f, 1.0f } })
    {
        setPlain (processor, ID::outputGain, db);
        processedPeak (processor, audio);
        EXPECT_NEAR (processor.engine.getOutputGainTarget(), gain, gain * 1e-5f) << db << " dB";
    }

    auto* quality = processor.apvts.getRawParameterValue (ID::quality);

    // Quality truncates like the saturation type (1.9 gives High). Out-of-range 7 and NaN both end
    // up at Best.
    for (auto [raw, expected] :
         { std::pair { 2.0f, Quality::Best }, std::pair { 1.9f, Quality::High }, std::pair { 0.0f, Quality::Standard },
           std::pair { 7.0f, Quality::Best }, std::pair { std::numeric_limits<float>::quiet_NaN(), Quality::Best } })
    {
        quality->store (raw);
        processedPeak (processor, audio);
        EXPECT_EQ (processor.engine.getQuality(), expected) << "raw " << raw;
    }
}

TEST (ProcessorHandOver, AChangeTakesEffectInTheVeryNextBlock)
{
    // Two processors hear the same audio; one gets a change between two blocks. The block
    // right after the change must already sound different: the values reach the engine before
    // it processes, not after.
    const PlainSetting changes[] = { { ID::drive, 100.0f },  { ID::warmth, 100.0f },      { ID::saturationType, 3.0f },
                                     { ID::mix, 0.0f },      { ID::outputGain, -12.0f },  { ID::highCut, 1000.0f },
                                     { ID::lowCut, 500.0f }, { ID::subProtection, 0.0f }, { ID::bypass, 1.0f } };
    // A fixed seed (9) gives both processors identical noise on every run.
    const auto input = makeNoise (2, 1024, 0.5f, 9);

    for (const auto& change : changes)
    {
        KestrinAudioProcessor changed, steady;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> outputs[2];

        // Both start at drive 40, so a change to warmth, type or the filters is audible through
        // the saturation.
        for (auto* processor : { &changed, &steady })
        {
            setPlain (*processor, ID::drive, 40.0f);
            processor->prepareToPlay (48000.0, 512);
        }

        for (int part = 0; part < 2; ++part)
        {
            if (part == 1)
                setPlain (changed, change.id, change.plain);

            for (int which = 0; which < 2; ++which)
            {
                juce::AudioBuffer<float> block (2, 512);
                block.copyFrom (0, 0, input, 0, part * 512, 512);
                block.copyFrom (1, 0, input, 1, part * 512, 512);
                (which == 0 ? changed : steady).processBlock (block, midi);
                outputs[which] = block;
            }
        }

        // Only the second block's outputs are left in outputs, so this compares the block straight
        // after the change. Above 1e-3 means the change was already heard in it.
        EXPECT_GT (maxDifference (outputs[0], outputs[1], 2, 0, 512), 1.0e-3f) << change.id;
    }
}

TEST (ProcessorHandOver, ARenderStartedInBypassIsBypassedFromItsFirstSample)
{
    // Bypass is the mix at 0 with the gain at 1: a processor started bypassed at drive 100
    // must sound exactly like one started dry, with no fade from the saturated sound.
    const auto input = makeNoise (2, 1024, 0.5f, 4);
    juce::AudioBuffer<float> outputs[2];
    int which = 0;

    for (auto bypassed : { true, false })
    {
        KestrinAudioProcessor processor;
        setPlain (processor, ID::drive, bypassed ? 100.0f : 0.0f);
        // The bypassed processor runs at drive 100 and mix 100; the other runs dry at drive 0 and
        // mix 0. After jumpToTargets, any trace of the saturated sound in the first block would
        // make them differ.
        setPlain (processor, ID::bypass, bypassed ? 1.0f : 0.0f);
        setPlain (processor, ID::mix, bypassed ? 100.0f : 0.0f);
        processor.prepareToPlay (48000.0, 1024);
        processor.engine.jumpToTargets();

        outputs[which] = input;
        juce::MidiBuffer midi;
        processor.processBlock (outputs[which++], midi);
    }

    // Exact equality over the whole 1024-sample block, including its first sample.
    EXPECT_EQ (maxDifference (outputs[0], outputs[1], 2, 0, 1024), 0.0f);
}

TEST (ProcessorHandOver, BypassCountsOnlyAboveOneHalf)
{
    const auto input = makeSine (2, 2048, 220.0, 48000.0, 0.5f);

    auto peakWithBypass = [&input] (float rawBypass)
    {
        KestrinAudioProcessor processor;
        setPlain (processor, ID::drive, 100.0f);
        setPlain (processor, ID::outputGain, -12.0f);
        // The raw atomic is written before prepareToPlay, so the processor starts with exactly
        // this value, off the bypass switch's 0/1 grid.
        processor.apvts.getRawParameterValue (ID::bypass)->store (rawBypass);
        processor.prepareToPlay (48000.0, 2048);
        return processedPeak (processor, input);
    };

    // Bypassed, the 0.5-peak sine passes through untouched by the -12 dB gain.
    EXPECT_GT (peakWithBypass (1.0f), 0.45f); // dry, no output gain
    // At raw 0.5 the bypass is off, and -12 dB scales the output by about 0.251. Its peak then
    // stays under 0.3, apart from the dry 0.5.
    EXPECT_LT (peakWithBypass (0.5f), 0.3f);  // processed, with -12 dB
}

TEST (ProcessorRealtime, NoAllocationInProcessBlockUpToThePreparedSize)
{
    KestrinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto audio = makeNoise (2, 512);
    long allocations = 0;
    int round = 0;

    // Block sizes from 1 up to the prepared 512, including odd ones, all within the size
    // prepareToPlay was given.
    for (int size : { 512, 1, 7, 64, 300, 511, 512 })
    {
        // Parameter moves happen on the message thread, outside the counted region.
        setPlain (processor, ID::drive, (float) (round * 13 % 100));
        setPlain (processor, ID::warmth, (float) (round * 29 % 100));
        setPlain (processor, ID::saturationType, (float) (round % 4));
        setPlain (processor, ID::highCut, 2000.0f + 2500.0f * (float) round);
        setPlain (processor, ID::lowCut, 20.0f + 60.0f * (float) round);
        setPlain (processor, ID::subProtection, (float) (round % 2));
        setPlain (processor, ID::mix, 50.0f + (float) round);
        setPlain (processor, ID::outputGain, -6.0f + (float) round);
        setPlain (processor, ID::bypass, round == 3 ? 1.0f : 0.0f);
        setPlain (processor, ID::quality, (float) (round % numLiveQualities));
        ++round;

        // Wraps the existing noise channels with the chosen length instead of creating a new
        // buffer, so only processBlock's own allocations are counted.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, 0, size);
        ScopedAllocationCounter counter;
        processor.processBlock (block, midi);
        allocations += counter.getCount();
    }

    EXPECT_EQ (allocations, 0);
}

// Confirms the counter sees allocations at all, so the zero counts above are not simply the result
// of a counter that never counts.
TEST (ProcessorRealtime, AllocationCounterSeesAllocations)
{
    ScopedAllocationCounter counter;
    auto p = std::make_unique<std::vector<int>> (100);
    // make_unique allocates the vector object and the vector allocates storage for its 100 ints:
    // at least two.
    EXPECT_GE (counter.getCount(), 2);
}
