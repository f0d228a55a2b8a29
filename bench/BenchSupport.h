#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

// Every figure is also given as a realtime factor: seconds of stereo audio processed per second.
namespace KestrinBench
{
constexpr double clipSeconds = 10.0;

inline juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

inline void reportRealtimeFactor (benchmark::State& state, double secondsPerIteration)
{
    state.counters["realtime"] = benchmark::Counter (secondsPerIteration * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
} // namespace KestrinBench
