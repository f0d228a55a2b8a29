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
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    float limitCorner (float hz) const noexcept;
    void designFilters();
    static void retune (BiquadPair& pair, const std::array<float, 6>& design) noexcept;

    void allocateWorkBuffers (bool clear);
    void saturateBlock (SaturationType type, float drive, float* const* channels, int numChannels, int numSamples) noexcept;
    void smoothenTape (const Kestrin::Curves::Tape& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    void findTubeDrivePoints (const Kestrin::Curves::Tube& curve, float* const* channels, int numChannels,
                              int numSamples) noexcept;
    void blockTubeDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept;
    void runBandSplit (int numChannels, int numSamples) noexcept;
    void runWarmthStage (int numChannels, int numSamples, bool bypass) noexcept;
    void runWarmthShelves (int numChannels, int numSamples) noexcept;
    void runSaturationStage (int numChannels, int numSamples) noexcept;
    void runMixAndOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool bypass) noexcept;
    template <typename Values>
    void mixAndCut (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool bypass, Values mix,
                    Values gain) noexcept;
    // Mutes the block and resets on a runaway output; sets the output meters.
    void guardOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void updateLatency();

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

    StereoHalfBandOversampler oversampling;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> subBuffer;
    juce::AudioBuffer<float> saturationBuffer;

    // Scratch for block-wise processing: the warmth stage's two bands per channel, the
    // smoothers' per-sample values, the outgoing curve of a crossfade, and a curve's
    // intermediate values.
    enum ControlChannel { warmthBlendChannel, warmthDriveChannel, warmthScaleChannel, mixChannel, gainChannel, numControlChannels };
    juce::AudioBuffer<float> warmthBandsBuffer;
    juce::AudioBuffer<float> controlBuffer;
    juce::AudioBuffer<float> fadeBuffer;
    juce::AudioBuffer<float> curveScratch; // two channels of oversampled length

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinEngine)
};
