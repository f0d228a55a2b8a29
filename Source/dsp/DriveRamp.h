#pragma once

#include "DriveTable.h"
#include "SaturationType.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// A moving drive over a stretch of input samples, at the top rate: the drive at each top-rate
// sample (on the straight line between its values at the input samples around it), the
// curves' share of the result there, and the constants of up to two curves, one array per
// constant. The constants come from the table at each input sample and are interpolated in
// between, as the drive is, so that the curves run over whole arrays as they do at rest.
class DriveRamp
{
public:
    // Input samples per stretch: enough to pay for the set-up, few enough to stay in cache.
    static constexpr int maxInputs = 64;

    // The current curve and, during a crossfade, the previous one.
    static constexpr int numSlots = 2;
    // The most constants any character's ramp needs.
    static constexpr int maxConstants = []
    {
        int most = 0;
        CharacterKernels::forEach ([&] (auto tag, SaturationType)
                                   { most = std::max (most, decltype (tag)::type::rampConstants (true)); });
        return most;
    }();

    void prepare (int factorToUse);

    // The stretch of numInputs (up to maxInputs) input samples whose drive moves from `before`
    // (the sample before the stretch) through `values`.
    void setDrives (float before, const float* values, int numInputs) noexcept;

    // The constants of the curve of `type` at every top-rate sample of the stretch, in `slot`:
    // those its kernel's ramp needs at the quality (`averages` for High and Best).
    void setCurve (int slot, SaturationType type, bool averages) noexcept;

    int size() const noexcept { return numTopRate; }
    const float* drives() const noexcept { return drive; }
    const float* effects() const noexcept { return effect; }

    // A slot's constants, one row each, in the order of the curve's varying constants.
    const float* const* constants (int slot) const noexcept { return rows[slot]; }

private:
    const DriveTable* table = nullptr;
    int factor = 2, numInputs = 0, numTopRate = 0;
    float inputDrives[maxInputs + 1] {};          // the drive at the input samples, the one before first
    DriveTable::Point points[maxInputs + 1] {};   // where it falls in the table
    float* atInputs[maxConstants] {};             // a curve's constants at those points
    const float* rows[numSlots][maxConstants] {}; // and at every top-rate sample
    float* rowsToWrite[numSlots][maxConstants] {};
    float* drive = nullptr;
    float* effect = nullptr;
    juce::AudioBuffer<float> inputScratch, topRateScratch;
};
} // namespace Kestrin
