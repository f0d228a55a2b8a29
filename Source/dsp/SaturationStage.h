#pragma once

#include "BiquadPair.h"
#include "SaturationType.h"
#include "StereoHalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Kestrin
{
namespace Curves
{
struct Tape;
struct Tube;
} // namespace Curves

// The saturation at twice the sample rate: upsampling, the current curve (crossfaded from the
// previous one for 8 ms after a change), downsampling. The drive ramps linearly across each
// block. Tape and Tube keep memory per channel; Tube has its own DC-blocking high-pass.
class SaturationStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    // The drive at its target and no crossfade running.
    void jumpToTargets() noexcept;

    void setDrive (float percent);
    void setType (SaturationType type);

    // The crossfade clock runs on input samples, bypassed too; a block then uses the position
    // reached at its end.
    void advanceCrossfade (int numSamples) noexcept;
    // While the stage rests (bypassed), the drive follows its smoother sample by sample.
    void skipDrive (int numSamples) noexcept { drive.skip (numSamples); }

    // In place on numChannels (1 or 2) channels.
    void process (float* const* samples, int numChannels, int numSamples) noexcept;

    // One oversampled sample through a curve with a shaped drive (0 to 1).
    float applySaturation (float input, float shapedDrive, SaturationType type, int channel);

    // The stage leaves the signal alone below this drive (0 to 1) and otherwise shapes the
    // drive before the curves see it.
    static constexpr float driveSkipThreshold = 0.00001f;
    static float shapeDrive (float d) noexcept { return std::pow (juce::jmin (d, 1.0f), 1.35f); }

    float getDriveTarget() const noexcept { return drive.getTargetValue(); }
    float getTypeCrossfade() const noexcept { return typeCrossfade; }
    SaturationType getType() const noexcept { return type; }
    SaturationType getPreviousType() const noexcept { return previousType; }

private:
    void saturateBlock (SaturationType curveType, float shapedDrive, float* const* channels, int numChannels,
                        int numSamples) noexcept;
    void smoothenTape (const Curves::Tape& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    void findTubeDrivePoints (const Curves::Tube& curve, float* const* channels, int numChannels, int numSamples) noexcept;
    void blockTubeDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    juce::SmoothedValue<float> drive { 0.0f };
    SaturationType type = SaturationType::Tape;
    SaturationType previousType = SaturationType::Tape;
    float typeCrossfade = 1.0f; // 1 when no crossfade runs

    float tapeLag[2] {};
    float tapeSmooth[2] {};
    float tubeBias[2] {};
    BiquadPair tubeHighpass;

    StereoHalfBandOversampler oversampling;
    juce::AudioBuffer<float> fadeBuffer;   // the outgoing curve of a crossfade
    juce::AudioBuffer<float> curveScratch; // a curve's intermediate values
};
} // namespace Kestrin
