#pragma once

#include <juce_dsp/juce_dsp.h>

// Twice oversampling with the framework's half-band polyphase IIR design at its maximum
// quality, computed as the framework computes it (same coefficients, same arithmetic, same
// latency), but with the left and right channels side by side in one loop: the framework
// runs each channel's chain of allpass stages on its own, one dependent chain at a time.
class StereoHalfBandOversampler
{
public:
    StereoHalfBandOversampler();

    void initProcessing (int maxSamplesBeforeOversampling);
    void reset() noexcept;

    // Upsamples numChannels (1 or 2) channels of numSamples into the internal buffer and
    // returns its channel pointers, each 2 * numSamples long.
    float* const* processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // Downsamples the internal buffer back into output.
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

    // In samples of the base rate, as the framework reports it.
    float getLatencyInSamples() const noexcept { return latency / 2.0f; }

private:
    static constexpr int maxStages = 8;

    struct Path
    {
        float coefficients[maxStages] {};
        int numStages = 0, directStages = 0;
        float state[2][maxStages] {};

        void design (float normalisedTransitionWidth, float stopbandAmplitudedB, float& latency);
        void snapToZero() noexcept;
    };

    Path up, down;
    float downDelay[2] {};
    float latency = 0.0f; // of the up and down filters together, at the oversampled rate
    juce::AudioBuffer<float> buffer;
};
