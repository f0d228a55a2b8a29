#pragma once

#include "BiquadPair.h"
#include "StereoHalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace Kestrin::Curves
{
struct Tape;
struct Tube;
}

// Order matches the "satType" choices.
enum SaturationType
{
    Tape = 0,
    Tube = 1,
    Transistor = 2,
    Diode = 3
};

// The whole signal path: sub split, warmth, 2x-oversampled saturation with a
// crossfade between curves, dry/wet mix, low and high cut, output gain.
// Processes at most two channels, in place, without allocating once prepared.
//
// Everything that is added to the saturated signal (the dry share of the mix, the sub band,
// the bypassed signal) passes the oversampler's filters on a path of its own, so that every
// setting has the same phase and one latency. Bypass, sub protection and the character
// switch fade over 8 ms.
class KestrinEngine
{
public:
    KestrinEngine();

    void prepare (double newSampleRate, int samplesPerBlock);
    void reset();
    int getLatencySamples() const noexcept { return latencySamples; }

    void setDrive (float percent);
    void setWarmth (float percent);
    void setSaturationType (SaturationType type);
    void setMix (float percent);
    void setOutputGain (float decibels);
    void setHighCut (float hz);
    void setLowCut (float hz);
    void setSubProtection (bool enabled);
    // Also set by every process call; fades over 8 ms.
    void setBypass (bool bypassed);

    // A block longer than the prepared size is processed in slices of that size.
    void process (juce::AudioBuffer<float>& buffer, bool bypass);

    float applySaturation (float input, float drive, SaturationType type, int channel);

    // The saturation stage leaves the signal alone below this drive (0 to 1) and otherwise
    // shapes the drive before the curves see it.
    static constexpr float driveSkipThreshold = 0.00001f;
    static float shapeDrive (float drive) noexcept { return std::pow (juce::jmin (drive, 1.0f), 1.35f); }

    // Read-only views for tests and tools.
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    float getTypeCrossfade() const noexcept { return typeCrossfade; }
    SaturationType getSaturationType() const noexcept { return saturationType; }
    SaturationType getPreviousSaturationType() const noexcept { return previousSaturationType; }
    float getHighCutFrequency() const noexcept { return highCutFrequency; }
    float getLowCutFrequency() const noexcept { return lowCutFrequency; }
    bool isSubProtectionEnabled() const noexcept { return subProtectionEnabled; }
    bool isFadingBypassOrSubProtection() const noexcept { return bypassFade.isSmoothing() || subFade.isSmoothing(); }
    float getDriveTarget() const noexcept { return driveSmoothed.getTargetValue(); }
    float getWarmthTarget() const noexcept { return warmthSmoothed.getTargetValue(); }
    float getMixTarget() const noexcept { return mixSmoothed.getTargetValue(); }
    float getOutputGainTarget() const noexcept { return outputGainSmoothed.getTargetValue(); }

    // Corner frequencies above this share of the sample rate are pulled down so
    // that no filter design reaches Nyquist at low sample rates.
    static constexpr double maxCornerRatio = 0.48;

    std::atomic<float> inputLevelLeft { 0.0f };
    std::atomic<float> inputLevelRight { 0.0f };
    std::atomic<float> outputLevelLeft { 0.0f };
    std::atomic<float> outputLevelRight { 0.0f };

private:
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    double limitCorner (double hz) const noexcept;
    void designFilters();
    void designShelves (float warmthPercent) noexcept;

    void allocateWorkBuffers();
    int measureLatency();
    void processSlice (float* const* channels, int numChannels, int numSamples) noexcept;
    void saturateBlock (SaturationType type, float drive, float* const* channels, int numChannels, int numSamples) noexcept;
    void smoothenTape (const Kestrin::Curves::Tape& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    void findTubeDrivePoints (const Kestrin::Curves::Tube& curve, float* const* channels, int numChannels,
                              int numSamples) noexcept;
    void blockTubeDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept;
    void runBandSplit (int numChannels, int numSamples) noexcept;
    void runWarmthStage (int numChannels, int numSamples, bool wetPathIdle) noexcept;
    void runWarmthShelves (int numChannels, int numSamples) noexcept;
    void runSaturationStage (int numChannels, int numSamples) noexcept;
    void runMixAndOutput (float* const* out, int numChannels, int numSamples) noexcept;
    template <typename Values>
    void mixAndCut (float* const* out, int numChannels, int numSamples, Values wetShare, Values gain) noexcept;
    // Mutes the slice and resets on a runaway output; raises the output peaks.
    void guardOutput (float* const* out, int numChannels, int numSamples, float (&peaks)[2]) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int latencySamples = 0;

    SaturationType saturationType = Tape;
    SaturationType previousSaturationType = Tape;
    float typeCrossfade = 1.0f;

    BiquadPair warmthLowpass, warmthBandpass, lowShelf, highShelf, highCutFilter, lowCutFilter, splitHighpass,
        splitLowpass, tubeHighpass;

    float tapeLag[2] {};
    float tapeSmooth[2] {};
    float tubeBias[2] {};

    float highCutFrequency = 20000.0f;
    float lowCutFrequency = 20.0f;
    float lastWarmth = -1.0f;
    bool subProtectionEnabled = true;

    juce::SmoothedValue<float> driveSmoothed { 0.0f };
    juce::SmoothedValue<float> warmthSmoothed { 0.0f };
    juce::SmoothedValue<float> mixSmoothed { 0.0f };
    juce::SmoothedValue<float> outputGainSmoothed { 0.0f };
    juce::SmoothedValue<float> bypassFade { 0.0f }; // 1 when bypassed
    juce::SmoothedValue<float> subFade { 1.0f };    // 1 when the sub band goes around the saturation

    StereoHalfBandOversampler oversampling;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> subBuffer;
    juce::AudioBuffer<float> saturationBuffer;

    // Scratch for block-wise processing: the warmth stage's two bands per channel, the
    // smoothers' per-sample values, the outgoing curve of a crossfade, and a curve's
    // intermediate values.
    enum ControlChannel { warmthBlendChannel, warmthDriveChannel, warmthScaleChannel, wetShareChannel, gainChannel, numControlChannels };
    juce::AudioBuffer<float> warmthBandsBuffer;
    juce::AudioBuffer<float> controlBuffer;
    juce::AudioBuffer<float> fadeBuffer;
    juce::AudioBuffer<float> curveScratch; // two channels of oversampled length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinEngine)
};
