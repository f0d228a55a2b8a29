#pragma once

#include "HalfBandStage.h"

namespace Kestrin
{
// Oversampling by 2, 4 or 8: the framework's 2x stage, then up to two more half-band stages
// at the higher rates. Each stage downsamples into the buffer of the stage below it. Only the
// stages in use get memory, all of it in prepare.
//
// For a path whose top-rate signal is averaged over pairs of samples (the averaging
// qualities' curves), the way down also lifts the top of the band by what that average takes
// (a cosine, -0.3 dB at a third of the rate at 4x), to within 0.06 dB.
//
// The way down may also delay the signal by a number of top-rate samples (`alignment`), so
// that cascades of different depths line up (see Qualities::Design).
class OversamplingCascade
{
public:
    void prepare (int numStagesToUse, int maxSamplesBeforeOversampling, bool averagedAtTop, int alignment = 0);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << numStages; }

    // Upsamples numChannels (1 or 2) channels into the top stage's buffer and returns its
    // channel pointers, each getFactor() * numSamples long.
    float* const* processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // Downsamples the top stage's buffer back into output.
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

    // Up and down with nothing between but, if averaged at the top, the average of each pair
    // of samples, in place: what the oversampled path gives when the curves add nothing.
    void processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept;

    // In place over one channel: each sample becomes the mean of itself and the one before,
    // `previous` holding the sample before the first and, afterwards, the last one.
    static void averagePairs (float* samples, int numSamples, float& previous) noexcept;

private:
    void liftTop (float* samples, int numSamples, float& previous) const noexcept;

    // A delay of a few samples, in place, for up to two channels.
    class ShortDelay
    {
    public:
        static constexpr int maxLength = 8;

        void setLength (int samples) noexcept;
        int getLength() const noexcept { return length; }
        void reset() noexcept;
        void process (float* samples, int numSamples, int channel) noexcept;

    private:
        int length = 0;
        float kept[2][maxLength] {}; // the last `length` inputs, oldest first
    };

    int numStages = 1;
    bool averaged = false;
    float lift = 0.0f; // y = (1 + lift) x[n] - lift x[n - 1] at the base rate
    float lastLifted[2] {};
    HalfBandStage<HalfBandDesigns::Framework> first;
    HalfBandStage<HalfBandDesigns::Second> second;
    HalfBandStage<HalfBandDesigns::Third> third;
    float lastTopSample[2] {};
    // The alignment in whole input-rate samples, after the way down (the same as at the top,
    // and there it would keep the first stage from its fused round trip), and the rest at the top.
    ShortDelay baseDelay, topDelay;
};
} // namespace Kestrin
