#pragma once

#include "BiquadPair.h"
#include "StereoHalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// The end of the path: the dry share of the mix and the sub band, through the oversampler's
// filters with nothing between them (so that they meet the saturated signal in phase), plus
// the saturated signal's share; then the low cut, the high cut and the output gain.
// Bypass is the mix at 0 and the gain at 1, and fades over 8 ms like the other switches.
class MixStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    void jumpToTargets() noexcept;

    void setMix (float percent);
    void setOutputGain (float decibels);
    void setHighCut (float hz);
    void setLowCut (float hz);
    void setBypass (bool bypassed);

    // Fully bypassed (not fading), the saturated signal is not used at all.
    bool needsSaturatedSignal() const noexcept { return bypassFade.isSmoothing() || bypassFade.getTargetValue() < 1.0f; }

    // What every setting has in common (these filters at the cuts' outer corners) puts the
    // output's best whole-sample alignment with the input this many samples late.
    int measureLatency();

    // Writes the output. `saturated` must hold finite samples even when not needed.
    void process (float* const* out, const float* const* dry, const float* const* sub, const float* const* saturated,
                  int numChannels, int numSamples) noexcept;

    float getMixTarget() const noexcept { return mix.getTargetValue(); }
    float getOutputGainTarget() const noexcept { return outputGain.getTargetValue(); }
    float getHighCutFrequency() const noexcept { return highCutFrequency; }
    float getLowCutFrequency() const noexcept { return lowCutFrequency; }

private:
    using CutDesign = std::array<double, 6> (*) (double, double, double);
    void retuneCut (BiquadPair& filter, float& corner, float hz, float lowest, float highest, CutDesign design) noexcept;

    template <typename Values>
    void mixAndCut (float* const* out, const float* const* dry, const float* const* sub, const float* const* saturated,
                    int numChannels, int numSamples, Values wetShare, Values gain) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    StereoHalfBandOversampler drySide;
    BiquadPair lowCut, highCut;
    float highCutFrequency = 20000.0f, lowCutFrequency = 20.0f;
    juce::SmoothedValue<float> mix { 0.0f }, outputGain { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f }; // 1 when bypassed

    enum ControlChannel { wetShareChannel, gainChannel, numControlChannels };
    juce::AudioBuffer<float> controls;
};
} // namespace Kestrin
