#pragma once

#include "Quality.h"
#include "SaturationPath.h"
#include "SaturationType.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Kestrin
{
// The saturation: the drive, the current curve and the 8 ms crossfade from the previous one,
// and a path for each quality (SaturationPath), all prepared up front. The drive ramps
// linearly across each block.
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
    // While the stage rests (bypassed), the drive follows its smoother sample by sample.
    void skipDrive (int numSamples) noexcept { drive.skip (numSamples); }

    // In place on numChannels (1 or 2) channels through one quality's path. Several qualities
    // may process the same block (while the quality changes); `finishBlock` then moves the
    // drive on to where the block ramped it.
    void process (float* const* samples, int numChannels, int numSamples, Quality quality) noexcept;
    void finishBlock() noexcept { drive.setCurrentAndTargetValue (drive.getTargetValue()); }

    // One oversampled sample through a curve with a shaped drive (0 to 1), as Standard has it.
    float applySaturation (float input, float shapedDrive, SaturationType type, int channel);

    static constexpr float driveSkipThreshold = SaturationPath::driveSkipThreshold;
    static float shapeDrive (float d) noexcept { return SaturationPath::shapeDrive (d); }

    float getDriveTarget() const noexcept { return drive.getTargetValue(); }
    float getTypeCrossfade() const noexcept { return typeCrossfade; }
    SaturationType getType() const noexcept { return type; }
    SaturationType getPreviousType() const noexcept { return previousType; }

private:
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> drive { 0.0f };
    SaturationType type = SaturationType::Tape;
    SaturationType previousType = SaturationType::Tape;
    float typeCrossfade = 1.0f; // 1 when no crossfade runs

    std::array<SaturationPath, numQualities> paths;
};
} // namespace Kestrin
