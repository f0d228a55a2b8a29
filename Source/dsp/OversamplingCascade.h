#pragma once

#include "HalfBandStage.h"
#include "Quality.h"

#include <type_traits>
#include "ShortDelay.h"

namespace Kestrin
{
// Oversampling by 2, 4, 8, 16 or 32: a 2x stage, then up to four more half-band stages
// at the higher rates. Each stage downsamples into the buffer of the stage below it. Only the
// stages in use get memory, all of it in prepare.
//
// For a path whose top-rate signal is averaged over pairs of samples (the averaging
// qualities' curves), the way down also lifts the top of the band by what that average takes
// (a cosine, -0.3 dB at a third of the rate at 4x), to within 0.06 dB.
//
// The way down may also delay the signal by a number of top-rate samples (`topRateAlignment`),
// so that cascades of different depths line up (see Qualities::Design).
class OversamplingCascade
{
public:
    // A quality's stages, averaging, alignment and first stage.
    void prepare (const Qualities::Design& design, int maxSamplesBeforeOversampling);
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

    // The same as processSamplesUp and processSamplesDown on this cascade and on `other` (one of
    // the same depth, with its own state) at once, stage by stage, the two signals side by side
    // in wider vectors: each comes out to the bit as it would alone, in about two thirds of the
    // time. Between the two, `other`'s round trip takes its average at the top (averageTop).
    float* const* processSamplesUpAlongside (OversamplingCascade& other, const float* const* input,
                                             const float* const* otherInput, int numChannels, int numSamples) noexcept;
    void averageTop (int numChannels, int numSamples) noexcept;
    void processSamplesDownAlongside (OversamplingCascade& other, float* const* output, float* const* otherOutput,
                                      int numChannels, int numSamples) noexcept;

    // In place over one channel: each sample becomes the mean of itself and the one before,
    // `previous` holding the sample before the first and, afterwards, the last one.
    static void averagePairs (float* samples, int numSamples, float& previous) noexcept;

private:
    void liftTop (float* samples, int numSamples, float& previous) const noexcept;
    float* const* getTopBuffer() noexcept;
    // What comes after the stages on the way down: the lift and the alignment in whole samples.
    void finishDown (float* const* output, int numChannels, int numSamples) noexcept;

    int numStages = 1;
    bool averaged = false;
    float lift = 0.0f; // y = (1 + lift) x[n] - lift x[n - 1] at the base rate
    float lastLifted[2] {};
    HalfBandStage<HalfBandDesigns::Framework> first;
    HalfBandStage<HalfBandDesigns::Steep> steepFirst;
    bool steep = false;

    // The first stage in use, handed to `action`.
    template <typename Action>
    decltype (auto) withFirst (Action&& action)
    {
        return steep ? action (steepFirst) : action (first);
    }
    // This cascade's first stage of the same design as `stage` (another cascade's).
    template <typename Stage>
    Stage& firstLike (const Stage&) noexcept
    {
        if constexpr (std::is_same_v<Stage, decltype (steepFirst)>)
            return steepFirst;
        else
            return first;
    }
    HalfBandStage<HalfBandDesigns::Second> second;
    HalfBandStage<HalfBandDesigns::Third> third;
    HalfBandStage<HalfBandDesigns::Wide> fourth, fifth;
    float lastTopSample[2] {};
    // The alignment, on the way down at the lowest rate where it is a whole number of samples
    // (level 0 the input rate, k the rate of stage k): the same as at the top, with the least to
    // move, and at the input rate it leaves the first stage its fused round trip.
    void alignAt (int level, float* const* samples, int numChannels, int numSamples) noexcept;
    ShortDelay alignment;
    int alignmentLevel = 0;
};

// A signal in place and the cascade it goes up and down, for another cascade of the same depth
// to take alongside its own (processSamplesUpAlongside); none when `cascade` is null.
struct CascadeAlongside
{
    OversamplingCascade* cascade = nullptr;
    float* const* samples = nullptr;
};
} // namespace Kestrin
