#include "BenchSupport.h"
#include "dsp/KestrinEngine.h"

#include <chrono>
#include <cmath>
#include <vector>

using namespace KestrinBench;

namespace
{
struct Scenario
{
    SaturationType type = SaturationType::Tape;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool bypass = false;
    bool silenceAfterLoudPassage = false;
    Quality quality = Quality::Standard;
    bool driveAutomated = false; // swept 20 to 100 % and back once a second, a new value every block
    float warmth = 50.0f;
};

// The working point: drive 60 %, warmth 50 % (or the panel's 25 %), sub guard on.
void configure (KestrinEngine& engine, const Scenario& s)
{
    engine.prepare (s.sampleRate, s.blockSize);
    engine.reset();
    engine.setDrive (60.0f);
    engine.setWarmth (s.warmth);
    engine.setSaturationType (s.type);
    engine.setMix (100.0f);
    engine.setOutputGain (0.0f);
    engine.setHighCut (20000.0f);
    engine.setLowCut (20.0f);
    engine.setSubProtection (true);
    engine.setQuality (s.quality);
    engine.reset();
}

void processClip (KestrinEngine& engine, const Scenario& s, const juce::AudioBuffer<float>& source,
                  juce::AudioBuffer<float>& work)
{
    work.makeCopyOf (source, true);
    const int numSamples = source.getNumSamples();

    for (int start = 0; start < numSamples; start += s.blockSize)
    {
        if (s.driveAutomated)
        {
            const double phase = std::fmod ((double) start / s.sampleRate, 1.0);
            engine.setDrive ((float) (20.0 + 80.0 * (1.0 - std::abs (2.0 * phase - 1.0))));
        }

        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, std::min (s.blockSize, numSamples - start));
        engine.process (block, s.bypass);
    }

    benchmark::DoNotOptimize (work.getReadPointer (0)[numSamples - 1]);
}

void runEngine (benchmark::State& state, const Scenario& s)
{
    const auto numSamples = (int) (clipSeconds * s.sampleRate);
    auto source = makeNoise (numSamples);

    // A loud passage, then silence: the filters' tails decay towards denormal range.
    if (s.silenceAfterLoudPassage)
        source.clear (0, numSamples / 10, numSamples - numSamples / 10);

    juce::AudioBuffer<float> work (2, numSamples);
    KestrinEngine engine;
    configure (engine, s);

    for (auto _ : state)
        processClip (engine, s, source, work);

    reportRealtimeFactor (state, clipSeconds);
}

// A quality's processing time against Standard's, the two clips taken in turn so that a change
// in the machine's load touches both alike: the counter "ratio" is the quality's total time
// over Standard's.
void qualityCostRatio (benchmark::State& state)
{
    Scenario standard { static_cast<SaturationType> (state.range (1)) }, other = standard;
    other.quality = static_cast<Quality> (state.range (0));
    const auto source = makeNoise ((int) (clipSeconds * standard.sampleRate));
    juce::AudioBuffer<float> work (2, source.getNumSamples());
    KestrinEngine standardEngine, otherEngine;
    configure (standardEngine, standard);
    configure (otherEngine, other);
    double standardSeconds = 0.0, otherSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processClip (standardEngine, standard, source, work);
        const auto middle = std::chrono::steady_clock::now();
        processClip (otherEngine, other, source, work);
        standardSeconds += std::chrono::duration<double> (middle - start).count();
        otherSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - middle).count();
    }

    state.counters["ratio"] = otherSeconds / standardSeconds;
}

void engineByCharacter (benchmark::State& state)
{
    runEngine (state, { static_cast<SaturationType> (state.range (0)) });
}

// Every character in every quality; quality 0 is engineByCharacter again, in the same run.
void engineByQuality (benchmark::State& state)
{
    Scenario s { static_cast<SaturationType> (state.range (1)) };
    s.quality = static_cast<Quality> (state.range (0));
    runEngine (state, s);
}

// Every character in every quality at the panel's warmth (25 %), where High and Best run the
// warmth at their top rate.
void engineAtPanelWarmth (benchmark::State& state)
{
    Scenario s { static_cast<SaturationType> (state.range (1)) };
    s.quality = static_cast<Quality> (state.range (0));
    s.warmth = 25.0f;
    runEngine (state, s);
}

// The moving drive's path: every character in every quality with the drive automated.
void engineWithDriveAutomated (benchmark::State& state)
{
    Scenario s { static_cast<SaturationType> (state.range (1)) };
    s.quality = static_cast<Quality> (state.range (0));
    s.driveAutomated = true;
    runEngine (state, s);
}

void engineBypassed (benchmark::State& state)
{
    runEngine (state, { SaturationType::Tape, 48000.0, 512, true });
}

void engineSilenceAfterLoudPassage (benchmark::State& state)
{
    runEngine (state, { SaturationType::Tube, 48000.0, 512, false, true });
}

void engineByBlockSize (benchmark::State& state)
{
    runEngine (state, { SaturationType::Tube, 48000.0, (int) state.range (0) });
}

void engineBySampleRate (benchmark::State& state)
{
    runEngine (state, { SaturationType::Tube, (double) state.range (0) });
}

// Every character's index, for the benchmarks that run each.
std::vector<int64_t> everyCharacter()
{
    std::vector<int64_t> indices;

    for (auto type : allSaturationTypes())
        indices.push_back ((int64_t) type);

    return indices;
}
} // namespace

BENCHMARK (engineByCharacter)->ArgName ("type")->DenseRange (0, numSaturationTypes - 1)->Unit (benchmark::kMillisecond);
BENCHMARK (engineByQuality)
    ->ArgNames ({ "quality", "type" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, everyCharacter() })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (qualityCostRatio)
    ->ArgNames ({ "quality", "type" })
    ->ArgsProduct ({ { 1, 2, 3 }, everyCharacter() })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (engineAtPanelWarmth)
    ->ArgNames ({ "quality", "type" })
    ->ArgsProduct ({ { 0, 1, 2 }, everyCharacter() })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (engineWithDriveAutomated)
    ->ArgNames ({ "quality", "type" })
    ->ArgsProduct ({ { 0, 1, 2 }, everyCharacter() })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (engineBypassed)->Unit (benchmark::kMillisecond);
BENCHMARK (engineSilenceAfterLoudPassage)->Unit (benchmark::kMillisecond);
BENCHMARK (engineByBlockSize)->ArgName ("block")->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (engineBySampleRate)->ArgName ("rate")->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
