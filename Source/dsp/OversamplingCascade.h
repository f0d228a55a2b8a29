#pragma once

#include "HalfBandStage.h"

namespace Kestrin
{
// Oversampling by 2, 4 or 8: the framework's 2x stage, then up to two more half-band stages
// at the higher rates. Each stage downsamples into the buffer of the stage below it. Only the
// stages in use get memory, all of it in prepare.
class OversamplingCascade
{
public:
    void prepare (int numStagesToUse, int maxSamplesBeforeOversampling);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << numStages; }

    // Upsamples numChannels (1 or 2) channels into the top stage's buffer and returns its
    // channel pointers, each getFactor() * numSamples long.
    float* const* processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // Downsamples the top stage's buffer back into output.
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

    // Up and down with nothing between, in place: what the oversampled path gives when
    // nothing happens at the high rate. With `averagePairs`, each top-rate sample is first
    // averaged with the one before it, as the averaging qualities' curves do.
    void processRoundTrip (float* const* channels, int numChannels, int numSamples, bool averagePairs) noexcept;

    // In place over one channel: each sample becomes the mean of itself and the one before,
    // `previous` holding the sample before the first and, afterwards, the last one.
    static void averagePairs (float* samples, int numSamples, float& previous) noexcept;

private:
    int numStages = 1;
    HalfBandStage<HalfBandDesigns::Framework> first;
    HalfBandStage<HalfBandDesigns::Second> second;
    HalfBandStage<HalfBandDesigns::Third> third;
    float lastTopSample[2] {};
};
} // namespace Kestrin
