#pragma once

#include "CharacterFade.h"
#include "ControlValues.h"
#include "DriveRamp.h"
#include "DriveTable.h"
#include "OversampledWarmth.h"
#include "OversamplingCascade.h"
#include "Quality.h"
#include "SaturationType.h"
#include "WarmthStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Kestrin
{
// The saturation at one quality: the warmth, upsampling, the current curve (faded in over what
// was heard before while a change of character fades), downsampling. Standard adds the warmth
// before upsampling, High and Best at their top rate (OversampledWarmth), so that what its tanh
// terms make folds back no more than the curves' harmonics do. The curves and their memory are
// the characters' kernels (Source/dsp/characters); this holds what they share.
//
// Standard runs at twice the rate and evaluates each curve sample by sample. High and Best run
// at four and eight times the rate and take each curve's mean over the step between two
// samples: the trapezoid of its two values plus the exact correction at its corners (see
// Curves::Corner). That mean lies half a sample late with the response of a two-sample
// average, which the dry side repeats (OversamplingCascade::processRoundTrip).
class SaturationPath
{
public:
    void prepare (double sampleRate, int maxBlockSize, Quality qualityToUse);
    // Everything from rest, as when first used, the warmth's shelves at the warmth set last.
    void reset() noexcept;

    void setWarmth (float percent);
    // The warmth's shelves at the warmth set last, at once.
    void finishGlides() noexcept;

    // In place on numChannels (1 or 2) channels, with the warmth and the drive over the block
    // (the drive moving between input samples in a straight line at the top rate) and the
    // characters in the shares the fade gives them.
    // With a `drySide`, its cascade takes its signal up and down beside the saturation's (the
    // same to the bit as its own round trip, in less time).
    void process (float* const* samples, int numChannels, int numSamples, const ControlBlock& warmth, const ControlBlock& drive,
                  const CharacterFade& character, CascadeAlongside drySide = {}) noexcept;

    // Whether a curve's memory has followed the signal: true once it has been heard in the last
    // block processed, or since a reset; a curve that sat out has a state from the past.
    bool isUpToDate (SaturationType type) const noexcept { return running[(size_t) type]; }
    // Takes a curve's memory from another path of the same quality that has followed the signal.
    void takeMemoryOf (SaturationType type, const SaturationPath& other) noexcept;

    // One oversampled sample through a curve with a shaped drive, as Standard evaluates it.
    float applySaturation (float input, float shapedDrive, SaturationType type, int channel);

    Quality getQuality() const noexcept { return quality; }

private:
    // One block through a curve at rest: Standard in place, sample by sample; High and Best
    // from `inputs` (the sample before the block and the block, numSamples + 1 each) to `out`.
    void saturateBlock (SaturationType curveType, float shapedDrive, float* const* channels, int numChannels,
                        int numSamples) noexcept;
    void averageBlock (SaturationType curveType, float shapedDrive, const float* const* inputs, float* const* out,
                       int numChannels, int numSamples) noexcept;
    // Below full effect: each sample moves from the dry signal towards the curve's by `effect`.
    void blendWithDry (float* const* channels, int numChannels, int numUpsampled, float effect) noexcept;

    // The current curve's values in `channels` take their share of the fade, the rest coming
    // from `outgoing` (the outgoing curves, each in its share); top-rate samples [0, count),
    // the first of them the block's sample `first`.
    void fadeIn (float* const* channels, const float* const* outgoing, int numChannels, int count, int first,
                 const CharacterFade& character) noexcept;

    // A moving drive: the curves over whole arrays with constants per top-rate sample.
    void processMoving (float* const* channels, int numChannels, int numSamples, const ControlBlock& drive,
                        const CharacterFade& character) noexcept;
    // Runs `run (from, to)` over each stretch of top-rate samples where the drive works.
    template <typename Run>
    static void forEachWorkingStretch (const float* drives, int count, Run&& run) noexcept;
    // One curve, its constants in the ramp's `slot`, over top-rate samples [from, to) of the
    // ramp's stretch: `x` holds the sample before the stretch and the stretch; the curve's
    // values go to `out`.
    void rampCurve (SaturationType curveType, int slot, const float* const* x, float* const* out, int numChannels, int from,
                    int to) noexcept;
    void finishRamp (const float* const* x, float* const* out, int numChannels) noexcept;

    Quality quality = Quality::Standard;
    int phases = 1;
    bool averages = false;

    CharacterKernels::Instances kernels; // each character's curve and memory
    KernelScratch scratch;               // the working rows they share
    float lastInput[2] {};               // the top-rate sample before the block, for the averaging qualities
    std::array<bool, numSaturationTypes> running {};

    DriveRamp ramp;
    WarmthStage warmthAtInputRate;
    OversampledWarmth warmthAtTopRate;
    OversamplingCascade oversampling;
    juce::AudioBuffer<float> dryScratch;           // the signal as the dry side passes it, below full effect
    juce::AudioBuffer<float> fadeBuffer;           // what fades out: the outgoing curves in their shares
    juce::AudioBuffer<float> fadeInput, fadeCurve; // the input kept for them, and one's values
    juce::AudioBuffer<float> curveScratch;         // a curve's intermediate values
    juce::AudioBuffer<float> inputs, values;       // the averaging qualities' inputs and curve values
    juce::AudioBuffer<float> rampScratch;          // a moving drive's inputs, outgoing curve and a kernel's bias
};
} // namespace Kestrin
