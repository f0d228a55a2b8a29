#pragma once

#include <juce_dsp/juce_dsp.h>

// Twice oversampling with the framework's half-band polyphase IIR design at its maximum
// quality, computed as the framework computes it (same coefficients, same arithmetic), but
// with the left and right channels side by side in one loop: the framework runs each
// channel's chain of allpass stages on its own, one dependent chain at a time.
//
// Its round trip is not a pure delay: the group delay is 3.5 samples at low frequencies and
// grows towards the top of the band. Whatever is added to its output must have the same
// phase, so `processRoundTrip` runs the same up and down filters on a second signal at the
// base rate, with nothing between them: bit for bit what the oversampled path gives when
// nothing happens at the high rate.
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

    // The round trip without the high rate, in place, with state of its own.
    void processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept;

    // In samples of the base rate, as the framework reports it: the group delay at DC.
    float getLatencyInSamples() const noexcept { return latency / 2.0f; }

private:
    static constexpr int maxStages = 8;

    struct Path
    {
        float coefficients[maxStages] {};
        int numStages = 0, directStages = 0;

        void design (float normalisedTransitionWidth, float stopbandAmplitudedB, float& latency);
    };

    // What one signal's trip through both paths remembers.
    struct State
    {
        float up[2][maxStages] {}, down[2][maxStages] {};
        float downDelay[2] {};

        void clear() noexcept;
        void snapToZero() noexcept;
    };

    Path up, down;
    State oversampledState, roundTripState;
    float latency = 0.0f; // of the up and down filters together, at the oversampled rate
    juce::AudioBuffer<float> buffer;
};
