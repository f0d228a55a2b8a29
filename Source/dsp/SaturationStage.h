#pragma once

#include "Quality.h"
#include "SaturationPath.h"
#include "SaturationType.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Kestrin
{
// The saturation: the drive, the current curve and the 8 ms crossfade from the previous one,
// and a path for each quality (SaturationPath), all prepared up front. The drive follows its
// smoother's 50 ms ramp sample by sample, so that the same automation gives the same sound at
// every block size.
class SaturationStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    // The drive at its target and no crossfade running.
    void jumpToTargets() noexcept;
    // A quality's path starts from rest, as when it is first used.
    void restart (Quality quality) noexcept { paths[(size_t) quality].reset(); }

    void setDrive (float percent);
    void setType (SaturationType type);

    // The crossfade clock runs on input samples, bypassed too; a block then uses the position
    // reached at its end.
    void advanceCrossfade (int numSamples) noexcept;
    // Takes the drive's values for the next block from its smoother, one per sample, bypassed
    // too; every `process` of that block uses them.
    void advanceDrive (int numSamples) noexcept;

    // In place on numChannels (1 or 2) channels through one quality's path. Several qualities
    // may process the same block (while the quality changes).
    void process (float* const* samples, int numChannels, int numSamples, Quality quality) noexcept;

    // Runs a stretch of signal through one quality's path unheard, with the drive where the
    // next block starts: to settle a path that starts again from rest.
    void prime (const float* const* samples, int numChannels, int numSamples, Quality quality) noexcept;

    // One oversampled sample through a curve with a shaped drive (0 to 1), as Standard has it.
    float applySaturation (float input, float shapedDrive, SaturationType type, int channel);

    float getDriveTarget() const noexcept { return drive.getTargetValue(); }
    // The drive over the block that `advanceDrive` began.
    const ControlBlock& getDriveValues() const noexcept { return driveBlock; }
    float getTypeCrossfade() const noexcept { return typeCrossfade; }
    SaturationType getType() const noexcept { return type; }
    SaturationType getPreviousType() const noexcept { return previousType; }

private:
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> drive { 0.0f };
    ControlBlock driveBlock;
    float lastDrive = 0.0f; // at the last sample of the block before
    juce::HeapBlock<float> driveValues;
    SaturationType type = SaturationType::Tape;
    SaturationType previousType = SaturationType::Tape;
    float typeCrossfade = 1.0f; // 1 when no crossfade runs

    std::array<SaturationPath, numQualities> paths;
    juce::AudioBuffer<float> primeBuffer;
};
} // namespace Kestrin
