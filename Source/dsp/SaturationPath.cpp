#include "SaturationPath.h"

#include "Easing.h"
#include "FilterDesign.h"
#include "SaturationCurves.h"

#include <cstring>
#include <optional>
#include <utility>

namespace Kestrin
{
namespace
{
// A memoryless curve and its output scale over every sample; inlined into each
// processor-specific build of the saturation, so it vectorises for that processor.
template <typename Curve>
[[gnu::always_inline]] inline void shapeScaled (const Curve& curve, float* const* channels, int numChannels,
                                                int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = curve (channels[ch][i]) * curve.scale;
}

// A memoryless curve's values at every input, the sample before the block included.
template <typename Curve>
[[gnu::always_inline]] inline void shapeRaw (const Curve& curve, const float* const* inputs, float* const* values,
                                             int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = curve (inputs[ch][i]);
}

// The mean of each pair of neighbouring values, plus a corner's correction between the
// neighbouring points `at` (scaled by `gain`), times the output scale.
[[gnu::always_inline]] inline void averagePairs (const float* const* values, float* const* out, int numChannels,
                                                 int numSamples, float scale) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            out[ch][i] = 0.5f * (values[ch][i] + values[ch][i + 1]) * scale;
}

// The mean of each pair of neighbouring values plus the corner's correction between the
// neighbouring points `at` (scaled by `gain`), times the output scale. One channel at a time,
// on unaliased arrays and a copy of the corner, so that it vectorises at full width.
[[gnu::always_inline]] inline void averagePairsAtCorner (const Curves::Corner corner, const float* __restrict values,
                                                         const float* __restrict at, float gain, float* __restrict out,
                                                         int numSamples, float scale) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = (0.5f * (values[i] + values[i + 1]) + corner.correction (gain * at[i], gain * at[i + 1])) * scale;
}

// The tube's bias, a slow running average of its input, two samples of each channel a step:
// [left n, left n+1, right n, right n+1], the second sample's bias written in terms of the
// bias before the first, so that the recursion, which bounds its loops, takes one step for two
// samples. At rest and while the drive moves alike, so that the two agree to the bit.
struct TubeBias
{
    TubeBias (float keepToUse, float takeToUse, const float (&bias)[2]) noexcept
        : keep (keepToUse), take (takeToUse), keepOverSteps { keep, keep * keep, keep, keep * keep },
          previous { bias[0], bias[0], bias[1], bias[1] }
    {
    }

    // The bias after each sample of `in`.
    [[gnu::always_inline]] Float4 step (Float4 in) noexcept
    {
        const Float4 taken = take * in;
        const Float4 bias = keepOverSteps * previous + (taken + keep * __builtin_shufflevector (taken, Float4 {}, 4, 0, 4, 2));
        previous = __builtin_shufflevector (bias, bias, 1, 1, 3, 3);
        return bias;
    }

    // One sample of each channel (the last of an odd stretch), in lanes 0 and 2.
    Float4 stepOne (float left, float right) noexcept
    {
        previous = keep * previous + take * Float4 { left, left, right, right };
        return previous;
    }

    void keepIn (float (&bias)[2], int numChannels) const noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            bias[ch] = previous[2 * ch];
    }

    const float keep, take;
    const Float4 keepOverSteps;
    Float4 previous;
};

// The tube's DC blocker where one high-pass takes every sample, each output scaled by
// `scaleAt (s)`, over samples [from, to).
template <typename ScaleAt>
[[gnu::always_inline]] inline void blockDcInOnePhase (BiquadPair& highpassPair, ScaleAt&& scaleAt, float* const* channels,
                                                      int numChannels, int from, int to) noexcept
{
    using namespace FloatLanes;
    BiquadLanes highpass (highpassPair, nullptr, numChannels);
    const float* right = channels[numChannels - 1];

    for (int s = from; s < to; ++s)
        storeFrame (highpass.process (loadFrame (channels[0], right, s)) * scaleAt (s), channels, numChannels, s);
}

// The same with a high-pass per phase of the rate ratio, two phases to a vector, [left p,
// right p, left p+1, right p+1]; with four phases the two vectors' recursions overlap in one
// loop. [from, to) spans whole steps of the ratio.
template <int Phases, typename ScaleAt>
[[gnu::always_inline]] inline void blockDcInPhasePairs (BiquadPair* highpasses, ScaleAt&& scaleAt, float* const* channels,
                                                        int numChannels, int from, int to) noexcept
{
    static_assert (Phases == 2 || Phases == 4);
    constexpr int vectors = Phases / 2;
    float* right = channels[numChannels - 1];
    std::optional<BiquadLanes> highpass[(size_t) vectors];

    for (int v = 0; v < vectors; ++v)
        highpass[v].emplace (highpasses[2 * v], &highpasses[2 * v + 1], numChannels);

    for (int i = from; i < to; i += Phases)
    {
        for (int v = 0; v < vectors; ++v)
        {
            const int at = i + 2 * v;
            const float scale = scaleAt (at), nextScale = scaleAt (at + 1);
            const Float4 y = highpass[v]->process (Float4 { channels[0][at], right[at], channels[0][at + 1], right[at + 1] })
                             * Float4 { scale, scale, nextScale, nextScale };
            channels[0][at] = y[0];
            channels[0][at + 1] = y[2];
            right[at] = numChannels > 1 ? y[1] : y[0];
            right[at + 1] = numChannels > 1 ? y[3] : y[2];
        }
    }
}

// What fades out: each outgoing curve's values (`curve`) in its share, added up in `outgoing`.
void addInShare (float* const* outgoing, const float* const* curve, int numChannels, int numSamples, float share, bool first) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int s = 0; s < numSamples; ++s)
            outgoing[ch][s] = (first ? 0.0f : outgoing[ch][s]) + share * curve[ch][s];
}
} // namespace

void SaturationPath::prepare (double sampleRate, int maxBlockSize, Quality qualityToUse)
{
    using namespace FilterDesign;
    quality = qualityToUse;
    const auto& design = Qualities::designOf (quality);
    averages = design.averagesCurves;
    phases = Qualities::factorOf (quality) / 2;
    jassert (phases <= maxPhases);

    // Standard's memory acts per sample at twice the rate; at a higher rate the bias keeps the
    // same time constant. The high-pass is designed for the base rate and runs at twice it
    // (in each phase), which puts its corner at 40 Hz of the input's frequency scale.
    biasKeep = phases == 1 ? Curves::Tube::biasKeep : (float) std::pow ((double) Curves::Tube::biasKeep, 1.0 / phases);
    biasTake = phases == 1 ? Curves::Tube::biasTake : 1.0f - biasKeep;

    for (auto& highpass : tubeHighpass)
        highpass.design (Make::makeHighPass (sampleRate, limitCorner (20.0, sampleRate), butterworthQ));

    oversampling.prepare (design.numStages, maxBlockSize, averages, design.alignment);

    if (averages)
        warmthAtTopRate.prepare (sampleRate, maxBlockSize, Qualities::factorOf (quality));
    else
        warmthAtInputRate.prepare (sampleRate, maxBlockSize);

    const int numUpsampled = Qualities::factorOf (quality) * maxBlockSize;

    // A moving drive's stretches: their inputs with the sample before, what fades out, the tube
    // bias and an outgoing curve's values.
    ramp.prepare (Qualities::factorOf (quality));
    rampScratch.setSize (8, Qualities::factorOf (quality) * DriveRamp::maxInputs + 1, false, false, true);
    rampScratch.clear();

    // The averaging qualities read one sample before the block, hence the extra sample.
    for (auto* work : { &fadeBuffer, &fadeInput, &fadeCurve, &curveScratch, &dryScratch })
    {
        work->setSize (2, numUpsampled + 1, false, false, true);
        work->clear();
    }

    for (auto* work : { &inputs, &values })
    {
        work->setSize (2, averages ? numUpsampled + 1 : 0, false, false, true);
        work->clear();
    }

    reset();
}

void SaturationPath::reset() noexcept
{
    for (auto& highpass : tubeHighpass)
        highpass.reset();

    oversampling.reset();
    warmthAtInputRate.reset();
    warmthAtTopRate.reset();
    finishGlides();

    for (int c = 0; c < 2; ++c)
    {
        for (int p = 0; p < maxPhases; ++p)
            tapeLag[p][c] = tapeSmooth[p][c] = 0.0f;

        tubeBias[c] = lastInput[c] = 0.0f;
    }

    // Everything starts from rest together: nothing to catch up with until a curve sits out.
    running.fill (true);
}

void SaturationPath::setWarmth (float percent)
{
    if (averages)
        warmthAtTopRate.setWarmth (percent);
    else
        warmthAtInputRate.setWarmth (percent);
}

void SaturationPath::finishGlides() noexcept
{
    warmthAtInputRate.jumpToTarget();
    warmthAtTopRate.jumpToTarget();
}

void SaturationPath::takeMemoryOf (SaturationType type, const SaturationPath& other) noexcept
{
    if (type == SaturationType::Tape)
    {
        std::memcpy (tapeLag, other.tapeLag, sizeof (tapeLag));
        std::memcpy (tapeSmooth, other.tapeSmooth, sizeof (tapeSmooth));
    }
    else if (type == SaturationType::Tube)
    {
        std::memcpy (tubeBias, other.tubeBias, sizeof (tubeBias));

        for (int p = 0; p < maxPhases; ++p)
            for (int c = 0; c < 2; ++c)
                tubeHighpass[p].state[c] = other.tubeHighpass[p].state[c];
    }

    running[(size_t) type] = true;
}

//==============================================================================
void SaturationPath::process (float* const* samples, int numChannels, int numSamples, const ControlBlock& warmth,
                              const ControlBlock& drive, const CharacterFade& character, CascadeAlongside drySide) noexcept
{
    if (! averages)
        warmthAtInputRate.process (samples, numChannels, numSamples, warmth);

    auto* const* upsampled = drySide.cascade != nullptr
                                 ? oversampling.processSamplesUpAlongside (*drySide.cascade, samples, drySide.samples, numChannels, numSamples)
                                 : oversampling.processSamplesUp (samples, numChannels, numSamples);

    if (drySide.cascade != nullptr)
        drySide.cascade->averageTop (numChannels, numSamples);

    const int numUpsampled = oversampling.getFactor() * numSamples;

    if (averages)
        warmthAtTopRate.process (upsampled, numChannels, numSamples, warmth);

    const auto type = character.getType();
    const bool fading = character.isFading();
    float* channels[2] = { upsampled[0], upsampled[1] };
    float* previous[2] = { fadeBuffer.getWritePointer (0), fadeBuffer.getWritePointer (1) };
    float* input[2] = { fadeInput.getWritePointer (0), fadeInput.getWritePointer (1) };
    float* curve[2] = { fadeCurve.getWritePointer (0), fadeCurve.getWritePointer (1) };

    for (auto t : allSaturationTypes())
        running[(size_t) t] = character.isHeard (t);

    if (drive.isMoving())
    {
        processMoving (channels, numChannels, numSamples, drive, character);
    }
    else if (drive.resting < Drive::restThreshold)
    {
        // The signal passes as the dry side passes it.
        if (averages)
            for (int ch = 0; ch < numChannels; ++ch)
                OversamplingCascade::averagePairs (channels[ch], numUpsampled, lastInput[ch]);
    }
    else if (! averages)
    {
        // The drive rests: one shape for the whole block, and curves run block by block.
        const float shapedDrive = Drive::shape (drive.resting);
        const float effect = Drive::effect (drive.resting);

        if (effect < 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::copy (dryScratch.getWritePointer (ch), channels[ch], numUpsampled);

        if (fading)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::copy (input[ch], channels[ch], numUpsampled);

            bool first = true;

            for (auto t : allSaturationTypes())
            {
                if (t == type || character.outgoingShare (t) <= 0.0f)
                    continue;

                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::copy (curve[ch], input[ch], numUpsampled);

                saturateBlock (t, shapedDrive, curve, numChannels, numUpsampled);
                addInShare (previous, curve, numChannels, numUpsampled, character.outgoingShare (t), std::exchange (first, false));
            }

            if (first)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear (previous[ch], numUpsampled);
        }

        saturateBlock (type, shapedDrive, channels, numChannels, numUpsampled);

        if (fading)
            fadeIn (channels, previous, numChannels, numUpsampled, 0, character);

        if (effect < 1.0f)
            blendWithDry (channels, numChannels, numUpsampled, effect);
    }
    else
    {
        const float shapedDrive = Drive::shape (drive.resting);
        const float effect = Drive::effect (drive.resting);
        float* x[2] = { inputs.getWritePointer (0), inputs.getWritePointer (1) };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            x[ch][0] = lastInput[ch];
            juce::FloatVectorOperations::copy (x[ch] + 1, channels[ch], numUpsampled);
            lastInput[ch] = x[ch][numUpsampled];
        }

        if (effect < 1.0f)
        {
            // What the dry side gives: the mean of each pair.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* dry = dryScratch.getWritePointer (ch);

                for (int i = 0; i < numUpsampled; ++i)
                    dry[i] = 0.5f * (x[ch][i] + x[ch][i + 1]);
            }
        }

        if (fading)
        {
            bool first = true;

            for (auto t : allSaturationTypes())
            {
                if (t == type || character.outgoingShare (t) <= 0.0f)
                    continue;

                averageBlock (t, shapedDrive, x, curve, numChannels, numUpsampled);
                addInShare (previous, curve, numChannels, numUpsampled, character.outgoingShare (t), std::exchange (first, false));
            }

            if (first)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear (previous[ch], numUpsampled);
        }

        averageBlock (type, shapedDrive, x, channels, numChannels, numUpsampled);

        if (fading)
            fadeIn (channels, previous, numChannels, numUpsampled, 0, character);

        if (effect < 1.0f)
            blendWithDry (channels, numChannels, numUpsampled, effect);
    }

    if (drySide.cascade != nullptr)
        oversampling.processSamplesDownAlongside (*drySide.cascade, samples, drySide.samples, numChannels, numSamples);
    else
        oversampling.processSamplesDown (samples, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void SaturationPath::fadeIn (float* const* channels, const float* const* outgoing, int numChannels,
                                                   int count, int first, const CharacterFade& character) noexcept
{
    // The current curve's share grows from what it had when the change came to all of it.
    const int factor = oversampling.getFactor();
    const float kept = character.outgoingShare (character.getType());
    const float start = (float) character.topRateOffset (factor) + (float) first;
    const float step = character.topRateStep (factor);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* __restrict out = channels[ch];
        const float* __restrict fade = outgoing[ch];

        for (int s = 0; s < count; ++s)
        {
            const float p = easeInAndOut (std::min (1.0f, (start + (float) (s + 1)) * step));
            out[s] = (p + (1.0f - p) * kept) * out[s] + (1.0f - p) * fade[s];
        }
    }
}

void SaturationPath::blendWithDry (float* const* channels, int numChannels, int numUpsampled, float effect) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* dry = dryScratch.getReadPointer (ch);

        for (int i = 0; i < numUpsampled; ++i)
            channels[ch][i] = dry[i] + effect * (channels[ch][i] - dry[i]);
    }
}

void SaturationPath::processMoving (float* const* channels, int numChannels, int numSamples, const ControlBlock& drive,
                                    const CharacterFade& character) noexcept
{
    // Stretch by stretch: the drive and the curves' constants at every top-rate sample, then
    // each curve over whole arrays, as at rest. Where the drive is too low for the curves, the
    // signal passes as the dry side passes it and the curves' memory rests.
    const int factor = oversampling.getFactor();
    const auto type = character.getType();
    const bool fading = character.isFading();
    float* x[2] = { rampScratch.getWritePointer (0), rampScratch.getWritePointer (1) };
    float* previous[2] = { rampScratch.getWritePointer (2), rampScratch.getWritePointer (numChannels + 1) };
    float* curve[2] = { rampScratch.getWritePointer (6), rampScratch.getWritePointer (numChannels + 5) };
    const float* in[2] = { x[0], x[numChannels - 1] };
    float before = drive.before;

    for (int start = 0; start < numSamples; start += DriveRamp::maxInputs)
    {
        const int numInputs = juce::jmin (DriveRamp::maxInputs, numSamples - start);
        ramp.setDrives (before, drive.values + start, numInputs);
        before = drive.values[start + numInputs - 1];

        const int count = ramp.size();
        float* out[2] = { channels[0] + start * factor, channels[numChannels - 1] + start * factor };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            x[ch][0] = lastInput[ch];
            juce::FloatVectorOperations::copy (x[ch] + 1, out[ch], count);
            lastInput[ch] = x[ch][count];
        }

        ramp.setCurve (0, type, averages);
        const float* d = ramp.drives();

        // What fades out, curve by curve in its share, where the drive does not rest.
        if (fading)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (previous[ch], count);

            for (auto t : allSaturationTypes())
            {
                if (t == type || character.outgoingShare (t) <= 0.0f)
                    continue;

                ramp.setCurve (1, t, averages);

                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear (curve[ch], count);

                forEachWorkingStretch (d, count, [&] (int from, int to) { rampCurve (t, 1, in, curve, numChannels, from, to); });
                const float* values[2] = { curve[0], curve[numChannels - 1] };
                addInShare (previous, values, numChannels, count, character.outgoingShare (t), false);
            }
        }


        forEachWorkingStretch (d, count, [&] (int from, int to) { rampCurve (type, 0, in, out, numChannels, from, to); });

        if (fading)
        {
            const float* outgoing[2] = { previous[0], previous[numChannels - 1] };
            fadeIn (out, outgoing, numChannels, count, start * factor, character);
        }

        finishRamp (in, out, numChannels);
    }
}

template <typename Run>
void SaturationPath::forEachWorkingStretch (const float* drives, int count, Run&& run) noexcept
{
    for (int from = 0; from < count;)
    {
        int to = from;

        while (to < count && drives[to] >= Drive::restThreshold)
            ++to;

        if (to > from)
            run (from, to);

        // Past the samples where it rests.
        from = to;

        while (from < count && ! (drives[from] >= Drive::restThreshold))
            ++from;
    }
}

namespace
{
// The memoryless parts of the curves over top-rate samples [from, to) of one channel, with
// the constants of each sample: `x` holds the sample before at [s] and the sample at [s + 1].
// The averaging qualities take the mean over the step between the two.
[[gnu::always_inline]] inline void shapeTapeRamp (const DriveRamp::Constants k, bool averages, const float* __restrict x,
                                                  float* __restrict out, int from, int to) noexcept
{
    if (averages)
        for (int s = from; s < to; ++s)
        {
            const auto c = k.tape (s);
            out[s] = 0.5f * (c.shape (x[s]) + c.shape (x[s + 1]));
        }
    else
        for (int s = from; s < to; ++s)
            out[s] = k.tape (s).shape (x[s + 1]);
}

[[gnu::always_inline]] inline void shapeTubeRamp (const DriveRamp::Constants k, bool averages, const float* __restrict x,
                                                  const float* __restrict bias, float* __restrict out, int from, int to) noexcept
{
    // `bias` as `x`: before the sample at [s], after it at [s + 1].
    if (averages)
        for (int s = from; s < to; ++s)
        {
            const auto c = k.tube (s);
            const float before = c.drivePointWithBias (x[s], bias[s]);
            const float now = c.drivePointWithBias (x[s + 1], bias[s + 1]);
            out[s] = 0.5f * (c.shape (before, x[s]) + c.shape (now, x[s + 1])) + c.corner().correction (before, now);
        }
    else
        for (int s = from; s < to; ++s)
        {
            const auto c = k.tube (s);
            out[s] = c.shape (c.drivePointWithBias (x[s + 1], bias[s + 1]), x[s + 1]);
        }
}

[[gnu::always_inline]] inline void shapeTransistorRamp (const DriveRamp::Constants k, bool averages, const float* __restrict x,
                                                        float* __restrict out, int from, int to) noexcept
{
    if (averages)
        for (int s = from; s < to; ++s)
        {
            const auto c = k.transistor (s);
            out[s] = 0.5f * (c (x[s]) + c (x[s + 1])) * c.scale;
        }
    else
        for (int s = from; s < to; ++s)
        {
            const auto c = k.transistor (s);
            out[s] = c (x[s + 1]) * c.scale;
        }
}

[[gnu::always_inline]] inline void shapeDiodeRamp (const DriveRamp::Constants k, bool averages, const float* __restrict x,
                                                   float* __restrict out, int from, int to) noexcept
{
    if (averages)
    {
        // Too many arrays for the compiler to check against `out` at run time; none overlaps it.
#pragma GCC ivdep
        for (int s = from; s < to; ++s)
        {
            const auto c = k.diode (s);
            const auto corner = k.diodeCorner (s);
            out[s] = (0.5f * (c (x[s]) + c (x[s + 1])) + corner.correction (c.gain * x[s], c.gain * x[s + 1])) * c.scale;
        }
    }
    else
        for (int s = from; s < to; ++s)
        {
            const auto c = k.diode (s);
            out[s] = c (x[s + 1]) * c.scale;
        }
}

[[gnu::always_inline]] inline void passRamp (bool averages, const float* __restrict x, float* __restrict out, int from, int to) noexcept
{
    for (int s = from; s < to; ++s)
        out[s] = averages ? 0.5f * (x[s] + x[s + 1]) : x[s + 1];
}
} // namespace

KESTRIN_VECTOR_CLONES void SaturationPath::rampCurve (SaturationType curveType, int slot, const float* const* x, float* const* out,
                                                      int numChannels, int from, int to) noexcept
{
    const auto k = ramp.constants (slot);

    switch (curveType)
    {
        case SaturationType::Tape:
            for (int ch = 0; ch < numChannels; ++ch)
                shapeTapeRamp (k, averages, x[ch], out[ch], from, to);

            smoothenTapeRamp (slot, out, numChannels, from, to);
            break;

        case SaturationType::Tube:
        {
            float* bias[2] = { rampScratch.getWritePointer (4), rampScratch.getWritePointer (5) };
            findTubeBiasRamp (x, bias, numChannels, from, to);

            for (int ch = 0; ch < numChannels; ++ch)
                shapeTubeRamp (k, averages, x[ch], bias[ch], out[ch], from, to);

            blockTubeDcRamp (slot, out, numChannels, from, to);
            break;
        }

        case SaturationType::Transistor:
            for (int ch = 0; ch < numChannels; ++ch)
                shapeTransistorRamp (k, averages, x[ch], out[ch], from, to);

            break;

        case SaturationType::Diode:
            for (int ch = 0; ch < numChannels; ++ch)
                shapeDiodeRamp (k, averages, x[ch], out[ch], from, to);

            break;

        default:
            for (int ch = 0; ch < numChannels; ++ch)
                passRamp (averages, x[ch], out[ch], from, to);

            break;
    }
}

KESTRIN_VECTOR_CLONES void SaturationPath::smoothenTapeRamp (int slot, float* const* channels, int numChannels, int from, int to) noexcept
{
    // Whole steps of the rate ratio keep each phase's smoothers in registers; a stretch that
    // starts or ends between two (beside a resting drive) takes them from memory.
    if (from % phases != 0 || to % phases != 0)
        smoothenTapeRampPhases<0> (slot, channels, numChannels, from, to);
    else if (phases == 1)
        smoothenTapeRampPhases<1> (slot, channels, numChannels, from, to);
    else if (phases == 2)
        smoothenTapeRampPhases<2> (slot, channels, numChannels, from, to);
    else
        smoothenTapeRampPhases<4> (slot, channels, numChannels, from, to);
}

template <int Phases>
void SaturationPath::smoothenTapeRampPhases (int slot, float* const* channels, int numChannels, int from, int to) noexcept
{
    // Each phase of the rate ratio has its own smoothers (see smoothenTapePhases), the two
    // channels side by side in lanes. Phases 0: any stretch, the phase looked up per sample.
    using namespace FloatLanes;
    constexpr auto numStates = (size_t) (Phases > 0 ? Phases : maxPhases);
    const int numPhases = Phases > 0 ? Phases : phases;
    Float4 lag[numStates], smooth[numStates];

    for (int p = 0; p < numPhases; ++p)
    {
        lag[p] = loadState (tapeLag[p]);
        smooth[p] = loadState (tapeSmooth[p]);
    }

    const float* right = channels[numChannels - 1];
    const auto k = ramp.constants (slot);
    const auto step = [&] (int s, int p)
    {
        const auto c = k.tape (s);
        storeFrame (c.smoothen (loadFrame (channels[0], right, s), lag[p], smooth[p]) * c.scale, channels, numChannels, s);
    };

    if constexpr (Phases > 0)
    {
        for (int i = from; i < to; i += Phases)
            for (int p = 0; p < Phases; ++p)
                step (i + p, p);
    }
    else
    {
        for (int s = from; s < to; ++s)
            step (s, s & (phases - 1));
    }

    for (int p = 0; p < numPhases; ++p)
    {
        storeState (lag[p], tapeLag[p], numChannels);
        storeState (smooth[p], tapeSmooth[p], numChannels);
    }
}

KESTRIN_VECTOR_CLONES void SaturationPath::findTubeBiasRamp (const float* const* x, float* const* bias, int numChannels, int from, int to) noexcept
{
    // Both channels' lanes go to rows of their own, a mono block's copy of the left included.
    using namespace FloatLanes;
    TubeBias steps (biasKeep, biasTake, tubeBias);
    bias[0][from] = tubeBias[0];
    bias[1][from] = tubeBias[1];
    int s = from;

    for (; s + 2 <= to; s += 2)
        storePairs (steps.step (loadPairs (x[0] + s + 1, x[1] + s + 1)), bias[0] + s + 1, bias[1] + s + 1);

    if (s < to)
    {
        // An odd stretch's last sample, beside a resting drive.
        const Float4 last = steps.stepOne (x[0][s + 1], x[1][s + 1]);
        bias[0][s + 1] = last[0];
        bias[1][s + 1] = last[2];
    }

    steps.keepIn (tubeBias, numChannels);
}

KESTRIN_VECTOR_CLONES void SaturationPath::blockTubeDcRamp (int slot, float* const* channels, int numChannels, int from, int to) noexcept
{
    const auto k = ramp.constants (slot);
    const auto scaleAt = [k] (int s) { return k.tube (s).scale; };

    if (from % phases != 0 || to % phases != 0)
    {
        // Beside a resting drive: a stretch that starts or ends between two steps of the rate ratio.
        using namespace FloatLanes;
        float* right = channels[numChannels - 1];
        std::optional<BiquadLanes> highpass[maxPhases];

        for (int p = 0; p < phases; ++p)
            highpass[p].emplace (tubeHighpass[p], nullptr, numChannels);

        for (int s = from; s < to; ++s)
            storeFrame (highpass[s & (phases - 1)]->process (loadFrame (channels[0], right, s)) * scaleAt (s), channels,
                        numChannels, s);
    }
    else if (phases == 1)
        blockDcInOnePhase (tubeHighpass[0], scaleAt, channels, numChannels, from, to);
    else if (phases == 2)
        blockDcInPhasePairs<2> (tubeHighpass, scaleAt, channels, numChannels, from, to);
    else
        blockDcInPhasePairs<4> (tubeHighpass, scaleAt, channels, numChannels, from, to);
}

KESTRIN_VECTOR_CLONES void SaturationPath::finishRamp (const float* const* x, float* const* out, int numChannels) noexcept
{
    // The curves' share, and the dry signal where the drive rests.
    const int count = ramp.size();
    const float* d = ramp.drives();
    const float* effect = ramp.effects();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* __restrict in = x[ch];
        float* __restrict o = out[ch];

        for (int s = 0; s < count; ++s)
        {
            const float dry = averages ? 0.5f * (in[s] + in[s + 1]) : in[s + 1];
            const float wet = effect[s] < 1.0f ? dry + effect[s] * (o[s] - dry) : o[s];
            o[s] = d[s] >= Drive::restThreshold ? wet : dry;
        }
    }
}

//==============================================================================
float SaturationPath::standardSample (const Curves::Tape& curve, float x, int c) noexcept
{
    return curve (x, tapeLag[0][c], tapeSmooth[0][c]) * curve.scale;
}

float SaturationPath::standardSample (const Curves::Tube& curve, float x, int c) noexcept
{
    return tubeHighpass[0].processSample (c, curve (x, tubeBias[c])) * curve.scale;
}

float SaturationPath::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    const int c = channel == 0 ? 0 : 1;

    switch (curveType)
    {
        case SaturationType::Tape:
            return standardSample (Curves::Tape (shapedDrive), input, c);

        case SaturationType::Tube:
            return standardSample (Curves::Tube (shapedDrive), input, c);

        case SaturationType::Transistor:
        {
            const Curves::Transistor curve (shapedDrive);
            return curve (input) * curve.scale;
        }

        case SaturationType::Diode:
        {
            const Curves::Diode curve (shapedDrive);
            return curve (input) * curve.scale;
        }

        default:
            return input;
    }
}

//==============================================================================
KESTRIN_VECTOR_CLONES void SaturationPath::saturateBlock (SaturationType curveType, float shapedDrive,
                                                          float* const* channels, int numChannels, int numSamples) noexcept
{
    // Each curve runs its memoryless part as a vectorised pass per channel; what has memory
    // (tape smoothers, tube bias and DC blocker) follows as a short recursion.
    switch (curveType)
    {
        case SaturationType::Tape:
        {
            const Curves::Tape curve (shapedDrive);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = curve.shape (channels[ch][i]);

            smoothenTape (curve, channels, numChannels, numSamples);
            break;
        }

        case SaturationType::Tube:
        {
            const Curves::Tube curve (shapedDrive);
            auto* const* drivePoints = curveScratch.getArrayOfWritePointers();

            findTubeDrivePoints (curve, channels, drivePoints, numChannels, numSamples);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* samples = channels[ch];
                const auto* points = drivePoints[ch];

                for (int i = 0; i < numSamples; ++i)
                    samples[i] = curve.shape (points[i], samples[i]);
            }

            blockTubeDc (curve.scale, channels, numChannels, numSamples);
            break;
        }

        case SaturationType::Transistor:
        {
            const Curves::Transistor curve (shapedDrive);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = curve.compress (channels[ch][i]);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = Curves::Transistor::limit (channels[ch][i]) * curve.scale;

            break;
        }

        case SaturationType::Diode:
            shapeScaled (Curves::Diode (shapedDrive), channels, numChannels, numSamples);
            break;

        default:
            break;
    }
}

KESTRIN_VECTOR_CLONES void SaturationPath::averageBlock (SaturationType curveType, float shapedDrive,
                                                         const float* const* x, float* const* out, int numChannels,
                                                         int numSamples) noexcept
{
    auto* const* curveValues = values.getArrayOfWritePointers();

    switch (curveType)
    {
        case SaturationType::Tape:
        {
            const Curves::Tape curve (shapedDrive);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i <= numSamples; ++i)
                    curveValues[ch][i] = curve.shape (x[ch][i]);

            averagePairs (curveValues, out, numChannels, numSamples, 1.0f);

            if (phases == 2)
                smoothenTapePhases<2> (curve, out, numChannels, numSamples);
            else
                smoothenTapePhases<4> (curve, out, numChannels, numSamples);

            break;
        }

        case SaturationType::Tube:
        {
            const Curves::Tube curve (shapedDrive);
            const auto corner = curve.corner();
            auto* const* drivePoints = curveScratch.getArrayOfWritePointers();

            // The first point is the last block's last, from the bias as it is now.
            for (int ch = 0; ch < numChannels; ++ch)
                drivePoints[ch][0] = curve.drivePointWithBias (x[ch][0], tubeBias[ch]);

            // A mono block's right lanes go to the second scratch channel, apart from the left.
            const float* fromSecond[2] = { x[0] + 1, x[numChannels - 1] + 1 };
            float* pointsFromSecond[2] = { drivePoints[0] + 1, drivePoints[1] + 1 };
            findTubeDrivePoints (curve, fromSecond, pointsFromSecond, 2, numSamples);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i <= numSamples; ++i)
                    curveValues[ch][i] = curve.shape (drivePoints[ch][i], x[ch][i]);

            for (int ch = 0; ch < numChannels; ++ch)
                averagePairsAtCorner (corner, curveValues[ch], drivePoints[ch], 1.0f, out[ch], numSamples, 1.0f);

            if (phases == 2)
                blockTubeDcPhases<2> (curve.scale, out, numChannels, numSamples);
            else
                blockTubeDcPhases<4> (curve.scale, out, numChannels, numSamples);

            break;
        }

        case SaturationType::Transistor:
        {
            const Curves::Transistor curve (shapedDrive);
            shapeRaw (curve, x, curveValues, numChannels, numSamples);
            averagePairs (curveValues, out, numChannels, numSamples, curve.scale);
            break;
        }

        case SaturationType::Diode:
        {
            const Curves::Diode curve (shapedDrive);
            shapeRaw (curve, x, curveValues, numChannels, numSamples);
            const auto corner = curve.corner();

            for (int ch = 0; ch < numChannels; ++ch)
                averagePairsAtCorner (corner, curveValues[ch], x[ch], curve.gain, out[ch], numSamples, curve.scale);
            break;
        }

        default:
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    out[ch][i] = 0.5f * (x[ch][i] + x[ch][i + 1]);

            break;
    }
}

KESTRIN_VECTOR_CLONES void SaturationPath::smoothenTape (const Curves::Tape& curve, float* const* channels, int numChannels,
                                   int numSamples) noexcept
{
    using namespace FloatLanes;
    Float4 lag = loadState (tapeLag[0]), smooth = loadState (tapeSmooth[0]);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (curve.smoothen (loadFrame (channels[0], right, i), lag, smooth) * curve.scale, channels, numChannels, i);

    storeState (lag, tapeLag[0], numChannels);
    storeState (smooth, tapeSmooth[0], numChannels);
}

template <int Phases>
void SaturationPath::smoothenTapePhases (const Curves::Tape& curve, float* const* channels, int numChannels,
                                         int numSamples) noexcept
{
    // Each phase of the rate ratio has its own pair of smoothers, which so see Standard's rate:
    // the lanes hold consecutive samples, [left p0, left p1, right p0, right p1] for two phases
    // and one vector per channel for four.
    static_assert (Phases == 2 || Phases == 4);
    constexpr int vectors = Phases == 2 ? 1 : 2;
    Float4 lag[vectors], smooth[vectors];

    for (int v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            const int ch = Phases == 2 ? lane / 2 : v, p = Phases == 2 ? lane % 2 : lane;
            lag[v][lane] = tapeLag[p][ch];
            smooth[v][lane] = tapeSmooth[p][ch];
        }

    float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; i += Phases)
    {
        if constexpr (Phases == 2)
        {
            // A mono block's right lanes run on a copy of the left and are not kept.
            const Float4 y = curve.smoothen (FloatLanes::loadPairs (channels[0] + i, right + i), lag[0], smooth[0]) * curve.scale;
            if (numChannels > 1)
            {
                FloatLanes::storePairs (y, channels[0] + i, right + i);
            }
            else
            {
                channels[0][i] = y[0];
                channels[0][i + 1] = y[1];
            }
        }
        else
        {
            Float4 in[2];
            std::memcpy (&in[0], channels[0] + i, sizeof (Float4));
            std::memcpy (&in[1], right + i, sizeof (Float4));
            const Float4 left = curve.smoothen (in[0], lag[0], smooth[0]) * curve.scale;
            const Float4 other = curve.smoothen (in[1], lag[1], smooth[1]) * curve.scale;
            std::memcpy (right + i, &other, sizeof (Float4));
            std::memcpy (channels[0] + i, &left, sizeof (Float4));
        }
    }

    for (int v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            const int ch = Phases == 2 ? lane / 2 : v, p = Phases == 2 ? lane % 2 : lane;

            if (ch < numChannels)
            {
                tapeLag[p][ch] = lag[v][lane];
                tapeSmooth[p][ch] = smooth[v][lane];
            }
        }
}

template <int Phases>
KESTRIN_VECTOR_CLONES void SaturationPath::blockTubeDcPhases (float scale, float* const* channels, int numChannels,
                                                              int numSamples) noexcept
{
    blockDcInPhasePairs<Phases> (tubeHighpass, [scale] (int) { return scale; }, channels, numChannels, 0, numSamples);
}

KESTRIN_VECTOR_CLONES void SaturationPath::findTubeDrivePoints (const Curves::Tube& curve, const float* const* x, float* const* drivePoints,
                                                                int numChannels, int numSamples) noexcept
{
    // The oversampled count is even. `drivePoints` has two channels: a mono block's right
    // lanes, a copy of the left, go to the second, so that they never overwrite the left's points.
    TubeBias bias (biasKeep, biasTake, tubeBias);
    const float* right = x[numChannels - 1];

    for (int i = 0; i < numSamples; i += 2)
    {
        const Float4 in = FloatLanes::loadPairs (x[0] + i, right + i);
        FloatLanes::storePairs (curve.drivePointWithBias (in, bias.step (in)), drivePoints[0] + i, drivePoints[1] + i);
    }

    bias.keepIn (tubeBias, numChannels);
}

KESTRIN_VECTOR_CLONES void SaturationPath::blockTubeDc (float scale, float* const* channels, int numChannels,
                                                        int numSamples) noexcept
{
    blockDcInOnePhase (tubeHighpass[0], [scale] (int) { return scale; }, channels, numChannels, 0, numSamples);
}
} // namespace Kestrin
