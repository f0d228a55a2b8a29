#pragma once

#include "BiquadPair.h"
#include "ControlValues.h"
#include "GlidingValue.h"
#include "OversamplingCascade.h"
#include "Quality.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Kestrin
{
// The end of the path: the dry share of the mix and the sub band, through the oversampler's
// filters with nothing between them (so that they meet the saturated signal in phase), plus
// the saturated signal's share; then the low cut, the high cut and the output gain.
// Bypass is the mix at 0 and the gain at 1, and fades over 8 ms like the other switches, along
// an S-shaped course that starts and ends without a corner.
//
// Each quality has its own dry side with its own filters. A change of quality first lets the
// new one's filters (and the saturation path's) run for 20 ms unheard, so that they start from
// a settled state, then crossfades from the outgoing quality's output over 8 ms.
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
    // Takes effect once any change in progress has ended.
    void setQuality (Quality newQuality) noexcept { requestedQuality = newQuality; }

    // The requested quality at once, a change in progress ended.
    void jumpToQuality() noexcept;
    // Starts a change of quality if one is waiting; true when it did.
    bool beginQualityChange() noexcept;
    bool isChangingQuality() const noexcept { return changingQuality; }
    // The quality that plays (or that a change leads to), and the one a change leads away from.
    Quality getQuality() const noexcept { return quality; }
    Quality getOutgoingQuality() const noexcept { return outgoingQuality; }
    Quality getRequestedQuality() const noexcept { return requestedQuality; }

    // Fully bypassed (not fading), the saturated signal is not used at all.
    bool needsSaturatedSignal() const noexcept { return bypassFade.isSmoothing() || bypassFade.getTargetValue() < 1.0f; }

    // What every setting of a quality has in common (its filters, the cuts at their outer
    // corners) puts the output's best whole-sample alignment with the input this many samples
    // late; measured for every quality in prepare.
    int getLatency (Quality q) const noexcept { return latencies[(size_t) q]; }

    // A block in two halves around the saturation. The first takes the block's controls and
    // writes the dry share and the sub band into `out` (the wet signal, sub band and saturated
    // band, is scaled by `autoGain`); the second sends them through the dry side's filters,
    // adds the saturated signal and writes the output. `saturated` must hold finite samples
    // even when not needed, and so must `outgoingSaturated` (the outgoing quality's) while the
    // quality changes.
    void beginBlock (float* const* out, const float* const* dry, const float* const* sub, const ControlBlock& autoGain,
                     int numChannels, int numSamples) noexcept;
    void finishBlock (float* const* out, const float* const* saturated, const float* const* outgoingSaturated, int numChannels,
                      int numSamples) noexcept;

    // Between the two: a quality's dry side, its filters and its signal, for its saturation path
    // to take up and down alongside its own, in place of the second half's round trip; none
    // (null) where the round trip stays in the second half.
    using DrySide = CascadeAlongside;

    DrySide takeDrySide (Quality q) noexcept;

    float getMixTarget() const noexcept { return mix.getTargetValue(); }
    float getOutputGainTarget() const noexcept { return outputGain.getTargetValue(); }
    float getHighCutFrequency() const noexcept { return highCutFrequency; }
    float getLowCutFrequency() const noexcept { return lowCutFrequency; }

private:
    using CutDesign = std::array<double, 6> (*) (double, double, double);
    void retuneCut (BiquadPair& filter, float& corner, float hz, float lowest, float highest, CutDesign design) noexcept;

    int measureLatency (Quality q);
    void fillQualityBlend (int numSamples) noexcept;

    template <typename Values>
    void mixDrySide (float* const* out, const float* const* dry, const float* const* sub, int numChannels, int numSamples,
                     Values wetShare, Values wetGain) noexcept;
    template <typename Values>
    void addWetAndCut (float* const* out, const float* const* saturated, const float* const* outgoingSaturated, int numChannels,
                       int numSamples, Values wetGain, Values gain) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    std::array<OversamplingCascade, numQualities> drySides;
    std::array<int, numQualities> latencies {};
    Quality quality = Quality::Standard, outgoingQuality = Quality::Standard, requestedQuality = Quality::Standard;
    bool changingQuality = false;
    int warmUpSamples = 0, warmUpLeft = 0;
    juce::SmoothedValue<float> qualityFade { 0.0f }; // 1 when the new quality plays alone
    BiquadPair lowCut, highCut;
    float highCutFrequency = 20000.0f, lowCutFrequency = 20.0f;
    GlidingValue mix { 0.0f }, outputGain { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f }; // 1 when bypassed

    enum ControlChannel
    {
        wetShareChannel,
        wetGainChannel,
        gainChannel,
        qualityBlendChannel,
        numControlChannels
    };
    juce::AudioBuffer<float> controls;
    juce::AudioBuffer<float> outgoing; // the outgoing quality's mix

    // Between the two halves of a block: the controls (per sample in `controls` while they
    // move), and which dry sides a saturation path has taken.
    bool controlsMove = false;
    float restingWetGain = 0.0f, restingGain = 1.0f;
    std::array<bool, numQualities> drySideDone {};
    float* drySideSamples[2] {};
    float* outgoingSamples[2] {};
};
} // namespace Kestrin
