#pragma once

#include "HalfBandLanes.h"

#include <juce_dsp/juce_dsp.h>

namespace Kestrin
{
// The half-band filters of one 2x stage: the framework's polyphase IIR design for a transition
// width and stopband each way, and the section counts it gives (checked when built), for which
// the sample loops are unrolled.
namespace HalfBandDesigns
{
// The framework's own 2x stage at maximum quality: the first stage of every quality.
struct Framework
{
    static constexpr float transitionUp = 0.10f * 0.5f, stopbandUp = -90.0f;
    static constexpr float transitionDown = 0.12f * 0.5f, stopbandDown = -75.0f;
    static constexpr int upDirect = 4, upTotal = 7, downDirect = 3, downTotal = 6;
};

// A steeper first stage, for the quality that renders only (Ultra): with the framework's -75 dB
// on the way down, what a hard-driven curve makes between the input rate and twice it folds back
// at no less than 75 dB below itself, which at full warmth and high drive is -90 dBc or so.
struct Steep
{
    static constexpr float transitionUp = 0.10f * 0.5f, stopbandUp = -100.0f;
    static constexpr float transitionDown = 0.12f * 0.5f, stopbandDown = -110.0f;
    static constexpr int upDirect = 4, upTotal = 8, downDirect = 4, downTotal = 8;
};

// From twice to four times the rate. Below the first stage's stopband edge (0.28 of its rate)
// nothing may fold back, which leaves a wide transition band and needs few sections.
struct Second
{
    static constexpr float transitionUp = 0.25f, stopbandUp = -100.0f;
    static constexpr float transitionDown = 0.2f, stopbandDown = -100.0f;
    static constexpr int upDirect = 2, upTotal = 4, downDirect = 2, downTotal = 4;
};

// From eight to sixteen times the rate and from sixteen to thirty-two: what folds back across
// these lands far above the band, where the stages below take it out, so one section a path
// does.
struct Wide
{
    static constexpr float transitionUp = 0.42f, stopbandUp = -100.0f;
    static constexpr float transitionDown = 0.42f, stopbandDown = -100.0f;
    static constexpr int upDirect = 1, upTotal = 2, downDirect = 1, downTotal = 2;
};

// From four to eight times the rate.
struct Third
{
    static constexpr float transitionUp = 0.35f, stopbandUp = -100.0f;
    static constexpr float transitionDown = 0.3f, stopbandDown = -100.0f;
    static constexpr int upDirect = 2, upTotal = 3, downDirect = 2, downTotal = 3;
};
} // namespace HalfBandDesigns

// One 2x stage with the left and right channels side by side in one loop, with the
// framework's coefficients and structure: the framework runs each channel's chain of allpass
// stages on its own, one dependent chain at a time.
//
// Its round trip is not a pure delay: with the framework's design the group delay is about 3.1
// samples at low frequencies and grows towards the top of the band. Whatever is added to its
// output must have the same phase, so a second instance's `processRoundTrip` runs the same up
// and down filters with nothing between them: bit for bit what the oversampled path gives when
// nothing happens at the high rate.
template <typename Design>
class HalfBandStage
{
public:
    HalfBandStage();

    void initProcessing (int maxSamplesBeforeOversampling);
    void reset() noexcept;

    // Upsamples numChannels (1 or 2) channels of numSamples into the internal buffer and
    // returns its channel pointers, each 2 * numSamples long.
    float* const* processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // Downsamples the internal buffer back into output.
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

    // The same as the two calls above on this stage and on `other` (a stage of the same design,
    // with its own state and buffer) at once, the two signals side by side in one wider vector:
    // each comes out to the bit as it would alone.
    void processSamplesUpAlongside (HalfBandStage& other, const float* const* input, const float* const* otherInput,
                                    int numChannels, int numSamples) noexcept;
    void processSamplesDownAlongside (HalfBandStage& other, float* const* output, float* const* otherOutput, int numChannels,
                                      int numSamples) noexcept;

    // The up and down filters with nothing between them, in place; an instance is used either
    // this way or with the two calls above, since they share its state.
    void processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept;

    float* const* getBuffer() noexcept { return buffer.getArrayOfWritePointers(); }

private:
    static constexpr int maxStages = 8;
    using UpPath = HalfBandLanes::Path<Design::upDirect, Design::upTotal>;
    using DownPath = HalfBandLanes::Path<Design::downDirect, Design::downTotal>;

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

using StereoHalfBandOversampler = HalfBandStage<HalfBandDesigns::Framework>;
} // namespace Kestrin
