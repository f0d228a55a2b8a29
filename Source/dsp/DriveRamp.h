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
    static constexpr int maxConstants = 11; // the diode's six and its corner's five

    void prepare (int factorToUse);

    // The stretch of numInputs (up to maxInputs) input samples whose drive moves from `before`
    // (the sample before the stretch) through `values`.
    void setDrives (float before, const float* values, int numInputs) noexcept;

    // The constants of the curve of `type` at every top-rate sample of the stretch, in `slot`;
    // with `corners`, the diode's corner too (the averaging qualities need it).
    void setCurve (int slot, SaturationType type, bool corners) noexcept;

    int size() const noexcept { return numTopRate; }
    const float* drives() const noexcept { return drive; }
    const float* effects() const noexcept { return effect; }

    // A slot's constants, one array each, and the curves they make at top-rate sample s.
    // Taken by value into a loop, so that the arrays' addresses stay in registers.
    struct Constants
    {
        const float *k0, *k1, *k2, *k3, *k4, *k5, *k6, *k7, *k8, *k9, *k10;

        Curves::Tape tape (int s) const noexcept { return { k0[s], k1[s], k2[s], k3[s] }; }
        Curves::Tube tube (int s) const noexcept { return { k0[s], k1[s], k2[s], k3[s], k4[s] }; }
        Curves::Transistor transistor (int s) const noexcept { return { k0[s], k1[s], k2[s], k3[s] }; }
        Curves::Diode diode (int s) const noexcept { return { k0[s], k1[s], k2[s], k3[s], k4[s], k5[s] }; }
        Curves::Corner diodeCorner (int s) const noexcept { return { k6[s], k7[s], k8[s], k9[s], k10[s], true }; }
    };

    Constants constants (int slot) const noexcept
    {
        const auto& k = rows[slot];
        return { k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10] };
    }

private:

    const DriveTable* table = nullptr;
    int factor = 2, numInputs = 0, numTopRate = 0;
    float inputDrives[maxInputs + 1] {};        // the drive at the input samples, the one before first
    DriveTable::Point points[maxInputs + 1] {}; // where it falls in the table
    float* atInputs[maxConstants] {};           // a curve's constants at those points
    float* rows[numSlots][maxConstants] {};     // and at every top-rate sample
    float* drive = nullptr;
    float* effect = nullptr;
    juce::AudioBuffer<float> inputScratch, topRateScratch;
};
} // namespace Kestrin
