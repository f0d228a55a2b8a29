#pragma once

#include "BiquadPair.h"
#include "ControlValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace Kestrin
{
// The warmth stage at the top rate of High, Best and Ultra (four to thirty-two times the input rate), so that
// the harmonics its tanh terms make fold back no more than the curves' do: at the input rate, a
// 9 kHz tone folded back at -24 dBc at full warmth, whatever the quality.
//
// Each of its filters (the two bands, the two shelves) runs once per phase of the rate ratio:
// phase p takes every top-rate sample that lies p after an input sample's place, so each phase
// sees the input rate and the input-rate design, and in the band the response is exactly the
// input-rate stage's. The phases of one input sample sit side by side in the lanes of a vector.
// The shaped copy, its blend and the curves that follow take every top-rate sample.
class OversampledWarmth
{
public:
    void prepare (double sampleRate, int maxBlockSize, int factor);
    void reset() noexcept;
    // The shelves at the warmth set last, at once.
    void jumpToTarget() noexcept;

    // The shelves glide to a new warmth along its ramp.
    void setWarmth (float percent);

    // In place on the top-rate samples of numSamples input samples, numChannels (1 or 2)
    // channels, with the warmth (0 to 1) at each input sample.
    void process (float* const* top, int numChannels, int numSamples, const ControlBlock& warmth) noexcept;

    static constexpr int maxFactor = 32;

private:
    enum Filter
    {
        lowBand,
        midBand,
        lowShelf,
        highShelf,
        numFilters
    };

    // One filter's state in every phase, for one channel.
    struct PhaseStates
    {
        double lv1[maxFactor] {}, lv2[maxFactor] {};
    };

    template <int Factor>
    void processAt (float* const* top, int numChannels, int numSamples, const ControlBlock& warmth) noexcept;

    double sampleRate = 44100.0;
    int factor = 4;
    BiquadDesign designs[numFilters];
    PhaseStates states[numFilters][2];
    float lastWarmth = -1.0f;

    // Per channel: the low band (then the shaped copy) and the mid band, at the top rate; and the
    // shaping constants per input sample.
    juce::AudioBuffer<float> bands, controls;
    // The two shelves' coefficients at each input sample of a block while they glide.
    std::vector<BiquadDesign::Section> glideSections[2];
};
} // namespace Kestrin
