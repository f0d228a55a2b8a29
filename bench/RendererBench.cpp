/*
 * Times whole-file renders and the FLAC check on long stereo noise files, each written once per
 * run into temporary files. The ten-minute WAV serves both the ten-minute render and, converted,
 * the FLAC check. Every render builds a fresh processor and writes to a temporary output, and each
 * figure is also given as seconds of audio per second of wall time.
 */
#include "files/CompressedAudioCheck.h"
#include "files/FileRenderer.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double fileSeconds = 600.0, songSeconds = 240.0;

// A stereo noise file of `seconds`, made once per run in a temporary folder.
template <int seconds>
const juce::File& noiseFile()
{
    // Static, so each length's file is made on the first call only and kept for the rest of the
    // run.
    static const juce::TemporaryFile file (".wav");

    if (! file.getFile().existsAsFile())
    {
        // One second per chunk at 48 kHz: ten minutes is 600 chunks, 28 800 000 frames.
        constexpr int chunk = 48000;
        juce::Random random (1);
        juce::AudioBuffer<float> audio (2, chunk);
        juce::WavAudioFormat wav;
        auto stream = file.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        // The writer owns the stream once made, so the pointer lets go of it here.
        stream.release();

        for (int second = 0; second < seconds; ++second)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < chunk; ++i)
                    audio.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

            writer->writeFromAudioSampleBuffer (audio, 0, chunk);
        }
    }

    return file.getFile();
}

const juce::File& tenMinuteFile()
{
    return noiseFile<(int) fileSeconds>();
}

// A render of `input` at drive 60 and warmth 50, in the character and render quality given.
void render (benchmark::State& state, const juce::File& input, double seconds, float renderQuality)
{
    // One output file for every iteration; each render writes over it.
    const juce::TemporaryFile output (".wav");

    Kestrin::RenderSettings settings;
    settings.parameterValues = { { Kestrin::Parameters::ID::drive, 60.0f },
                                 { Kestrin::Parameters::ID::warmth, 50.0f },
                                 { Kestrin::Parameters::ID::saturationType, (float) state.range (0) },
                                 { Kestrin::Parameters::ID::renderQuality, renderQuality } };
    const Kestrin::OutputRules rules (true);

    for (auto _ : state)
    {
        // A new processor each pass, so no render starts from the last one's state, and its making
        // is timed too.
        KestrinAudioProcessor processor;
        Kestrin::RenderProgress progress;
        const auto outcome = Kestrin::renderFile (processor, input, output.getFile(), settings, rules, progress);

        if (! outcome.succeeded)
            state.SkipWithError (outcome.error.toRawUTF8());
    }

    // With one iteration of 600 s taking 20 s of wall time, this reads 30, i.e. 30 times real
    // time.
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// Ten minutes as a host plays them (the quality as set, Standard).
void rendererTenMinutes (benchmark::State& state)
{
    render (state, tenMinuteFile(), fileSeconds, (float) Kestrin::RenderQualities::asQuality);
}

// A four-minute song at the top render quality, on one core: the goal is under 10 s (24 times
// real time or more).
void rendererSongAtTopRenderQuality (benchmark::State& state)
{
    render (state, noiseFile<(int) songSeconds>(), songSeconds, (float) Kestrin::RenderQualities::top);
}
} // namespace

// What a FLAC input costs before it renders: read through once, frame checksums and MD5 checked.
void flacCheckTenMinutes (benchmark::State& state)
{
    static const juce::TemporaryFile flac (".flac");

    if (! flac.getFile().existsAsFile())
    {
        // The FLAC copy is made from the ten-minute WAV at 16 bits and compression level 5, once
        // per run.
        auto reader = std::unique_ptr<juce::AudioFormatReader> (
            juce::WavAudioFormat().createReaderFor (tenMinuteFile().createInputStream().release(), true));
        auto stream = flac.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 16,
                                                                                                  {}, 5));
        stream.release();
        writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples);
    }

    for (auto _ : state)
        if (const auto check = Kestrin::checkFlacFile (flac.getFile()); check.damage.isNotEmpty() || check.cutShort)
            state.SkipWithError ("the check found a fault in a whole file");

    state.counters["realtime"] = benchmark::Counter (fileSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// One pass over the whole file, timed by the wall clock.
BENCHMARK (flacCheckTenMinutes)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

// Characters 0 and 3 only, one ten-minute render each.
BENCHMARK (rendererTenMinutes)->ArgName ("type")->Arg (0)->Arg (3)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (rendererSongAtTopRenderQuality)
    ->ArgName ("type")
    ->DenseRange (0, numSaturationTypes - 1)
    ->Iterations (1)
    ->Unit (benchmark::kSecond)
    ->UseRealTime();
