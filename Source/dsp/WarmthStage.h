#pragma once

#include "BiquadPair.h"
#include "ControlValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// Blends a soft-saturated, tilted copy into the signal, at the input rate (Standard): a driven
// tanh of the signal, a saturated 200 Hz low band and the part of an 800 Hz band that tanh takes
// away, through a low shelf (+2 dB at 120 Hz) and a high shelf (-1.5 dB at 8 kHz) that follow
// the warmth. (High and Best run it at their top rate: OversampledWarmth.)
class WarmthStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    // The shelves at the warmth set last, at once.
    void jumpToTarget() noexcept;

    // The shelves glide to a new warmth along its ramp.
    void setWarmth (float percent);

    // In place on two channels (a mono block passes its channel twice), with the warmth (0 to 1)
    // over the block.
    void process (float* const* samples, int numChannels, int numSamples, const ControlBlock& warmth) noexcept;

private:
    void takeBands (const float* const* samples, int numChannels, int numSamples) noexcept;
    void shelveShapedCopies (int numChannels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    BiquadPair lowpass, bandpass, lowShelf, highShelf;
    float lastWarmth = -1.0f; // the percentage the shelves were designed for; -1 redesigns

    // Per channel: the 200 Hz band (then the shaped copy) and the 800 Hz band.
    juce::AudioBuffer<float> bands;
    enum ControlChannel
    {
        blendChannel,
        driveChannel,
        scaleChannel,
        numControlChannels
    };
    juce::AudioBuffer<float> controls;
};
} // namespace Kestrin
