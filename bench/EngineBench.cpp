#include "KestrinEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double clipSeconds = 10.0;

juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

// Seconds of stereo audio processed per second of wall time.
void reportRealtimeFactor (benchmark::State& state, double secondsPerIteration)
{
    state.counters["realtime"] = benchmark::Counter (secondsPerIteration * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void engineNoise (benchmark::State& state)
{
    const auto type = static_cast<SaturationType> (state.range (0));
    const auto numSamples = (int) (clipSeconds * sampleRate);
    const auto source = makeNoise (numSamples);
    juce::AudioBuffer<float> work (2, numSamples);

    KestrinEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.reset();
    engine.setDrive (60.0f);
    engine.setWarmth (50.0f);
    engine.setSaturationType (type);
    engine.setMix (100.0f);
    engine.setOutputGain (0.0f);
    engine.setHighCut (20000.0f);
    engine.setLowCut (20.0f);
    engine.setSubProtection (true);
    engine.reset();

    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        work.makeCopyOf (source, true);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, std::min (blockSize, numSamples - start));
            engine.process (block, false);
        }

        benchmark::DoNotOptimize (work.getReadPointer (0)[numSamples - 1]);
    }

    reportRealtimeFactor (state, clipSeconds);
}
} // namespace

BENCHMARK (engineNoise)->ArgName ("type")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
