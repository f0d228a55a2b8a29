/*
 * Builds seeded test signals and compares buffers sample by sample. processInBlocks replays a long
 * buffer as host-sized blocks that write straight into it, which lets a whole render pass through
 * per-block code.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace KestrinTest
{
// Uniform in [-level, level). One generator runs through channel after channel, so the channels
// differ, while the same seed always gives the same buffer.
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float level = 0.5f, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

// Every channel is identical and starts at phase zero; 1000 Hz at 48000 Hz repeats every 48
// samples.
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequency, double sampleRate,
                                          float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return buffer;
}

// Largest absolute difference over channels 0 to numChannels-1 and samples start to
// start+length-1, which both buffers must hold; a zero length gives 0.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels, int start,
                            int length)
{
    float worst = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = start; i < start + length; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

// Where the largest magnitude is (the first, on a tie).
inline int peakIndex (const float* samples, int numSamples)
{
    int best = 0;

    // The strict comparison keeps the earliest peak; with no samples the result is 0.
    for (int i = 1; i < numSamples; ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;

    return best;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

// Cuts a long buffer into host-sized blocks and hands each to process.
template <typename Process>
void processInBlocks (juce::AudioBuffer<float>& buffer, int blockSize, Process&& process)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 become 512 and 488.
        const int length = std::min (blockSize, buffer.getNumSamples() - start);
        // The block points into the buffer's own memory, so what process writes lands in the
        // buffer.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        process (block);
    }
}
} // namespace KestrinTest
