#pragma once

#include "BiquadPair.h"
#include "ControlValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// Blends a soft-saturated, tilted copy into the signal: a driven tanh of the signal, a
// saturated 200 Hz low band and the part of an 800 Hz band that tanh takes away, through a
// low shelf (+2 dB at 120 Hz) and a high shelf (-1.5 dB at 8 kHz) that follow the warmth.
class WarmthStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    void jumpToTarget() noexcept;

    void setWarmth (float percent);
    float getTarget() const noexcept { return warmth.getTargetValue(); }
    // The warmth (0 to 1) over the last block processed.
    const ControlBlock& getValues() const noexcept { return blockValues; }

    // In place on two channels (a mono block passes its channel twice). It runs while the
    // saturation path is bypassed too, so that it resumes without a jump, and so that what the
    // saturation would have been given is there to start it from when bypass ends.
    void process (float* const* samples, int numChannels, int numSamples) noexcept;

private:
    // At once, or gliding there over the warmth's own ramp.
    void designShelves (float percent, bool glide) noexcept;
    void takeBands (const float* const* samples, int numChannels, int numSamples) noexcept;
    void shelveShapedCopies (int numChannels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    BiquadPair lowpass, bandpass, lowShelf, highShelf;
    juce::SmoothedValue<float> warmth { 0.0f };
    float lastWarmth = -1.0f; // the percentage the shelves were designed for; -1 redesigns

    // Per channel: the 200 Hz band (then the shaped copy) and the 800 Hz band.
    juce::AudioBuffer<float> bands;
    enum ControlChannel { warmthChannel, blendChannel, driveChannel, scaleChannel, numControlChannels };
    juce::AudioBuffer<float> controls;
    ControlBlock blockValues;
};
} // namespace Kestrin
