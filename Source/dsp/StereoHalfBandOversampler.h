#pragma once

#include "HalfBandLanes.h"

#include <juce_dsp/juce_dsp.h>

namespace Kestrin
{
// Twice oversampling with the framework's half-band polyphase IIR design at its maximum
// quality (same coefficients and structure as the framework's), but with the left and right
// channels side by side in one loop: the framework runs each channel's chain of allpass
// stages on its own, one dependent chain at a time.
//
// Its round trip is not a pure delay: the group delay is about 3.1 samples at low frequencies
// and grows towards the top of the band. Whatever is added to its output must have the same
// phase, so a second instance's `processRoundTrip` runs the same up and down filters with
// nothing between them: bit for bit what the oversampled path gives when nothing happens at
// the high rate.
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

    // The up and down filters with nothing between them, in place; an instance is used either
    // this way or with the two calls above, since they share its state.
    void processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    static constexpr int maxStages = 8;

    struct Path
    {
        float coefficients[maxStages] {};
        int numStages = 0, directStages = 0;

        void design (float normalisedTransitionWidth, float stopbandAmplitudedB);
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
    State state;
    juce::AudioBuffer<float> buffer;
};
} // namespace Kestrin
