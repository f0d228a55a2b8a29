/*
 * Runs the warmth stage in place on an oversampled signal. Each input sample's Factor top-rate
 * samples are split into groups of up to eight phases, and each group runs through the low and mid
 * band filters with its per-phase states held in vector registers for the whole block, then stored
 * back. The signal and the two bands feed the warmth curve, which makes a shaped copy; the low and
 * high shelves then filter that copy, with coefficients that may glide per input sample, and it is
 * blended back into the signal by each input sample's blend and scale. prepare must come before
 * process, and a block may not exceed prepare's maxBlockSize input samples, because the buffers
 * and glideSections are sized by it.
 */
#include "OversampledWarmth.h"

#include "WarmthCurve.h"
#include "WarmthDesign.h"

#include <algorithm>
#include <cstring>

namespace Kestrin
{
namespace
{
using Warmth::skipThreshold;

// Up to eight phases of one input sample: in double through the filters, in float between them.
// More phases than eight go through in groups of eight, so that the filters' states stay in
// registers.
template <int Width>
struct PhaseVectors;

// Four lanes: four doubles in 32 bytes for the filters, and four floats in 16 bytes for the
// buffers.
template <>
struct PhaseVectors<4>
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));
};

template <>
struct PhaseVectors<8>
{
    using Doubles = double __attribute__ ((vector_size (64)));
    using Floats = float __attribute__ ((vector_size (32)));
};

// One step of a filter in every phase, in BiquadDesign::Section's order of operations.
template <typename Doubles>
[[gnu::always_inline]] inline Doubles step (const BiquadDesign::Section& c, Doubles x, Doubles& lv1, Doubles& lv2) noexcept
{
    // Both new states read the old lv1 rather than the output, so each update depends only on x
    // and the states from the step before.
    const Doubles output = (c.b0 * x) + lv1;
    const Doubles previous = lv1;
    lv1 = ((c.c1 * x) + lv2) - (c.a1 * previous);
    lv2 = (c.c2 * x) - (c.a2 * previous);
    return output;
}

template <typename Vectors>
[[gnu::always_inline]] inline typename Vectors::Doubles load (const float* samples) noexcept
{
    // memcpy reads the floats from any alignment, and they are widened to double for the filter
    // arithmetic.
    typename Vectors::Floats v;
    std::memcpy (&v, samples, sizeof (v));
    return __builtin_convertvector(v, typename Vectors::Doubles);
}

template <typename Vectors>
[[gnu::always_inline]] inline void store (typename Vectors::Doubles v, float* samples) noexcept
{
    // The result is narrowed back to float, so the buffers between the filters stay in float.
    const auto narrow = __builtin_convertvector(v, typename Vectors::Floats);
    std::memcpy (samples, &narrow, sizeof (narrow));
}

// A filter's phases from `first` on, for one channel, in registers through a loop and back.
template <typename Doubles>
struct LoadedStates
{
    // These are copies of lanes first to first + width - 1 of the per-phase state arrays, and
    // every change is lost unless keepIn writes them back.
    Doubles lv1, lv2;
    int first;

    template <typename States>
    LoadedStates (const States& s, int firstPhase) noexcept : first (firstPhase)
    {
        std::memcpy (&lv1, s.lv1 + first, sizeof (lv1));
        std::memcpy (&lv2, s.lv2 + first, sizeof (lv2));
    }

    template <typename States>
    void keepIn (States& s) const noexcept
    {
        std::memcpy (s.lv1 + first, &lv1, sizeof (lv1));
        std::memcpy (s.lv2 + first, &lv2, sizeof (lv2));
    }
};
} // namespace

void OversampledWarmth::prepare (double newSampleRate, int maxBlockSize, int factorToUse)
{
    jassert (factorToUse == 4 || factorToUse == 8 || factorToUse == 16 || factorToUse == 32);
    sampleRate = newSampleRate;
    factor = factorToUse;
    // -1 lies outside the clamped range 0 to 100, so the first setWarmth after prepare always
    // starts a glide.
    lastWarmth = -1.0f;
    designs[lowBand].design (Warmth::lowBand (sampleRate));
    designs[midBand].design (Warmth::midBand (sampleRate));
    designs[lowShelf].design (Warmth::lowShelf (sampleRate, 0.0f)); // flat until a warmth is set
    designs[highShelf].design (Warmth::highShelf (sampleRate, 0.0f));

    // The buffer has four channels: channel 0's low band (later its shaped copy) and mid band in 0
    // and 1, and channel 1's in 2 and 3, each factor times the largest block. jmax keeps every
    // size above zero when maxBlockSize is 0 or less.
    bands.setSize (4, factor * juce::jmax (1, maxBlockSize), false, false, true);
    controls.setSize (3, juce::jmax (1, maxBlockSize), false, false, true);

    for (auto& sections : glideSections)
        sections.assign ((size_t) juce::jmax (1, maxBlockSize), {});
    bands.clear();
    controls.clear();
    // The call to reset means that a prepare also clears every phase's filter state.
    reset();
}

void OversampledWarmth::reset() noexcept
{
    // Only the states are cleared here; the designs and any glide in progress are kept.
    for (auto& filter : states)
        for (auto& channel : filter)
            channel = {};
}

void OversampledWarmth::jumpToTarget() noexcept
{
    designs[lowShelf].finishGlide();
    designs[highShelf].finishGlide();
}

void OversampledWarmth::setWarmth (float percent)
{
    // A NaN is ignored, and the current target stays.
    if (std::isnan (percent))
        return;

    const auto w = juce::jlimit (0.0f, 100.0f, percent);

    // An unchanged value returns early, so that setting the same value again does not restart a
    // glide in progress.
    if (w == lastWarmth)
        return;

    lastWarmth = w;
    // The glide is counted in input samples, because each phase runs at the input rate and
    // advanceGlide is given numSamples. For example, a ramp of half a second at 48 kHz gives
    // 24000.
    const int glideSamples = (int) std::ceil (Warmth::rampSeconds * sampleRate);
    designs[lowShelf].glideTo (Warmth::lowShelf (sampleRate, w), glideSamples);
    designs[highShelf].glideTo (Warmth::highShelf (sampleRate, w), glideSamples);
}

template <int Factor>
[[gnu::always_inline]] inline void OversampledWarmth::processAt (float* const* top, int numChannels, int numSamples,
                                                                 const ControlBlock& warmth) noexcept
{
    // A factor of 4 gives one group of four lanes and a factor of 8 one group of eight; 16 and 32
    // give two and four groups of eight.
    constexpr int width = std::min (Factor, 8);
    using Vectors = PhaseVectors<width>;
    using Doubles = typename Vectors::Doubles;
    using States = LoadedStates<Doubles>;
    const int numTop = Factor * numSamples;
    // shaped starts out as the low band and is overwritten in place by the shaped copy.
    float* shaped[2] = { bands.getWritePointer (0), bands.getWritePointer (2) };
    float* middle[2] = { bands.getWritePointer (1), bands.getWritePointer (3) };

    // The two bands, a group of phases of both channels side by side.
    for (int group = 0; group < Factor; group += width)
    {
        const auto low = designs[lowBand].getSection(), mid = designs[midBand].getSection();
        States lowStates[2] { States (states[lowBand][0], group), States (states[lowBand][1], group) };
        States midStates[2] { States (states[midBand][0], group), States (states[midBand][1], group) };

        for (int n = 0; n < numSamples; ++n)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Phase p of input sample n sits at n * Factor + p, so at points to phases group
                // to group + width - 1. For example, Factor 16, n 3 and group 8 give 56, which
                // holds phases 8 to 15.
                const int at = n * Factor + group;
                const Doubles x = load<Vectors> (top[ch] + at);
                store<Vectors> (step (low, x, lowStates[ch].lv1, lowStates[ch].lv2), shaped[ch] + at);
                store<Vectors> (step (mid, x, midStates[ch].lv1, midStates[ch].lv2), middle[ch] + at);
            }
        }

        // The states are written back after each group, before the next group loads its own lanes.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            lowStates[ch].keepIn (states[lowBand][ch]);
            midStates[ch].keepIn (states[midBand][ch]);
        }
    }

    // The shaping constants at each input sample, held over its phases.
    const bool moving = warmth.isMoving();
    const auto restingShape = Warmth::Shape::at (warmth.resting);
    float* blend = controls.getWritePointer (0);
    float* drive = controls.getWritePointer (1);
    float* scale = controls.getWritePointer (2);

    // While the warmth moves, blend, drive and scale are worked out once per input sample and held
    // over its Factor phases; restingShape then serves only the resting test.
    if (moving)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const auto shape = Warmth::Shape::at (warmth.values[n]);
            blend[n] = shape.blend;
            drive[n] = shape.drive;
            scale[n] = shape.scale;
        }
    }

    const bool resting = ! moving && restingShape.blend < skipThreshold; // the stage passes the signal as it is

    // The shaped copy, at every top-rate sample; where the warmth is (near) zero the shelves still
    // run, on the signal, to keep their state.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = top[ch];
        float* y = shaped[ch];
        const float* mid = middle[ch];

        // When resting, the shelves get a plain copy of the signal, only to keep their states
        // running. When moving, a sample whose blend is below skipThreshold takes the signal
        // unchanged. Elsewhere Curves::warmth reads the low band at y[p] and overwrites it with
        // the shaped sample.
        if (resting)
            juce::FloatVectorOperations::copy (y, x, numTop);
        else if (moving)
            for (int n = 0; n < numSamples; ++n)
                for (int p = n * Factor; p < (n + 1) * Factor; ++p)
                    y[p] = blend[n] < skipThreshold ? x[p] : Curves::warmth (x[p], y[p], mid[p], blend[n], drive[n]);
        else
            for (int s = 0; s < numTop; ++s)
                y[s] = Curves::warmth (x[s], y[s], mid[s], restingShape.blend, restingShape.drive);
    }

    // The shelves in series, with the coefficients of each input sample while they glide (worked
    // out once for every group of phases), the high shelf a few input samples behind the low, so
    // that a step never waits for the other.
    const bool gliding = designs[lowShelf].isGliding() || designs[highShelf].isGliding();

    // The sections are worked out once per block, not once per group, and index shelf - lowShelf
    // maps the low shelf to 0 and the high shelf to 1.
    if (gliding)
        for (int n = 0; n < numSamples; ++n)
            for (auto shelf : { lowShelf, highShelf })
                glideSections[shelf - lowShelf][(size_t) n] = designs[shelf].sectionAt (n);

    const auto lowSectionAt = [&] (int n) { return gliding ? glideSections[0][(size_t) n] : designs[lowShelf].getSection(); };
    const auto highSectionAt = [&] (int n) { return gliding ? glideSections[1][(size_t) n] : designs[highShelf].getSection(); };

    for (int group = 0; group < Factor; group += width)
    {
        constexpr int lag = 2;
        States lowStates[2] { States (states[lowShelf][0], group), States (states[lowShelf][1], group) };
        States highStates[2] { States (states[highShelf][0], group), States (states[highShelf][1], group) };
        // The high shelf reads slot (n - lag) % lag just before lowStep (n) overwrites that same
        // slot, so the order inside the main loop must stay high, then low.
        Doubles carried[lag][2]; // the low shelf's output, by input sample modulo the lag
        // lead covers blocks shorter than the lag. Traced with 5 samples: low 0 and 1; then high 0
        // with low 2, high 1 with low 3, and high 2 with low 4; then high 3 and 4. With 1 sample
        // the order is low 0, then high 0; with 0 samples nothing runs.
        const int lead = std::min (lag, numSamples);

        const auto lowStep = [&] (int n)
        {
            const auto section = lowSectionAt (n);

            for (int ch = 0; ch < numChannels; ++ch)
                carried[n % lag][ch] = step (section, load<Vectors> (shaped[ch] + n * Factor + group), lowStates[ch].lv1,
                                             lowStates[ch].lv2);
        };

        const auto highStep = [&] (int n)
        {
            // The output goes back into the shaped copy at the place the low shelf read, and
            // lowStep has already passed that place.
            const auto section = highSectionAt (n);

            for (int ch = 0; ch < numChannels; ++ch)
                store<Vectors> (step (section, carried[n % lag][ch], highStates[ch].lv1, highStates[ch].lv2),
                                shaped[ch] + n * Factor + group);
        };

        for (int n = 0; n < lead; ++n)
            lowStep (n);

        for (int n = lag; n < numSamples; ++n)
        {
            highStep (n - lag);
            lowStep (n);
        }

        for (int n = numSamples - lead; n < numSamples; ++n)
            highStep (n);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            lowStates[ch].keepIn (states[lowShelf][ch]);
            highStates[ch].keepIn (states[highShelf][ch]);
        }
    }

    // Each glide advances once per block, after every group has used the same per-sample sections.
    designs[lowShelf].advanceGlide (numSamples);
    designs[highShelf].advanceGlide (numSamples);

    // When resting, the signal is left as it came in; the shelves have run only to keep their
    // state.
    if (resting)
        return;

    // The blend into the signal.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = top[ch];
        const float* y = shaped[ch];

        if (moving)
        {
            // Each sample moves toward the scaled shaped copy by the blend. With blend 0.25, x 1
            // and y * scale 0.6, the result is 1 + 0.25 * (0.6 - 1) = 0.9.
            for (int n = 0; n < numSamples; ++n)
                for (int p = n * Factor; p < (n + 1) * Factor; ++p)
                    x[p] = blend[n] < skipThreshold ? x[p] : x[p] + blend[n] * (y[p] * scale[n] - x[p]);
        }
        else
        {
            const float w = restingShape.blend, normaliser = restingShape.scale;

            for (int s = 0; s < numTop; ++s)
                x[s] = x[s] + w * (y[s] * normaliser - x[s]);
        }
    }
}

KESTRIN_VECTOR_CLONES void OversampledWarmth::process (float* const* top, int numChannels, int numSamples,
                                                       const ControlBlock& warmth) noexcept
{
    // Any factor other than 32, 16 or 8 runs as 4; prepare's assertion admits only 4, 8, 16 and
    // 32.
    if (factor == 32)
        processAt<32> (top, numChannels, numSamples, warmth);
    else if (factor == 16)
        processAt<16> (top, numChannels, numSamples, warmth);
    else if (factor == 8)
        processAt<8> (top, numChannels, numSamples, warmth);
    else
        processAt<4> (top, numChannels, numSamples, warmth);
}
} // namespace Kestrin
