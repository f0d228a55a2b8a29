/*
 * Runs the saturation curves at the oversampled rate of the chosen quality. prepare sizes every
 * buffer from the quality's design and must come before process; reset returns kernels, cascade
 * and warmth to rest. process optionally runs warmth at the input rate, then upsamples, alongside
 * a dry cascade when one is given. It then takes one of four routes: a moving drive
 * (processMoving, stretch by stretch), a drive too low for the curves (a pass-through), a resting
 * drive sample by sample (saturateBlock) or averaged between samples (averageBlock). A character
 * change sums the outgoing curves, each in its share, into a buffer that fadeIn mixes with the
 * current curve before the signal goes back down.
 */
#include "SaturationPath.h"

#include "Easing.h"

#include <type_traits>
#include <utility>

namespace Kestrin
{
namespace
{
// What fades out: each outgoing curve's values (`curve`) in its share, added up in `outgoing`.
void addInShare (float* const* outgoing, const float* const* curve, int numChannels, int numSamples, float share,
                 bool first) noexcept
{
    // `first` overwrites instead of adding, so stale values from an earlier block never leak in;
    // shares 0.3 and 0.2 of curves a and b give 0.3 a + 0.2 b.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int s = 0; s < numSamples; ++s)
            outgoing[ch][s] = (first ? 0.0f : outgoing[ch][s]) + share * curve[ch][s];
}
} // namespace

void SaturationPath::prepare (double sampleRate, int maxBlockSize, Quality qualityToUse)
{
    quality = qualityToUse;
    const auto& design = Qualities::designOf (quality);
    averages = design.averagesCurves;
    // One kernel phase per pair of top-rate samples: Best's 8x gives 4, Standard's 2x gives 1.
    phases = Qualities::factorOf (quality) / 2;
    jassert (phases <= maxPhases);

    // Every kernel is prepared, not only the one heard, so a change of character needs no
    // allocation.
    std::apply ([&] (auto&... kernel) { (kernel.prepare ({ sampleRate, phases }), ...); }, kernels);
    oversampling.prepare (design, maxBlockSize);

    // Only the warmth stage this quality uses is prepared: the top-rate one for the averaging
    // qualities, the input-rate one for Standard.
    if (averages)
        warmthAtTopRate.prepare (sampleRate, maxBlockSize, Qualities::factorOf (quality));
    else
        warmthAtInputRate.prepare (sampleRate, maxBlockSize);

    // For example, Best with 512-sample blocks gives 8 * 512 = 4096 top-rate samples.
    const int numUpsampled = Qualities::factorOf (quality) * maxBlockSize;

    // A moving drive's stretches: their inputs with the sample before, what fades out, a
    // kernel's bias rows and an outgoing curve's values.
    ramp.prepare (Qualities::factorOf (quality));
    // Rows 0-1 hold the inputs with the sample before, rows 2-3 the outgoing sum, rows 4-5 the
    // kernels' ramp scratch and rows 6-7 an outgoing curve; the extra sample is the one before the
    // stretch.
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
        // Only the averaging qualities read these, so other qualities give them no memory.
        work->setSize (2, averages ? numUpsampled + 1 : 0, false, false, true);
        work->clear();
    }

    // These pointers are taken after the resizing above, because resizing can move the buffers'
    // memory.
    scratch.values[0] = values.getWritePointer (0);
    scratch.values[1] = values.getWritePointer (1);
    scratch.points[0] = curveScratch.getWritePointer (0);
    scratch.points[1] = curveScratch.getWritePointer (1);
    scratch.ramp[0] = rampScratch.getWritePointer (4);
    scratch.ramp[1] = rampScratch.getWritePointer (5);

    // Leaves kernels, cascade and warmth at rest, whatever they held before this prepare.
    reset();
}

void SaturationPath::reset() noexcept
{
    std::apply ([] (auto&... kernel) { (kernel.reset(), ...); }, kernels);
    oversampling.reset();
    warmthAtInputRate.reset();
    warmthAtTopRate.reset();
    // Warmth jumps to its target, so nothing glides from a value set before the reset.
    finishGlides();

    // The sample before the first block is silence for the averaging qualities.
    lastInput[0] = lastInput[1] = 0.0f;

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
    // Only the kernel of `type` changes; it is matched to the other path's kernel of the same type
    // by its index.
    CharacterKernels::visit (kernels, type,
                             [&] (auto& kernel)
                             {
        using Kernel = std::decay_t<decltype (kernel)>;
        kernel.takeMemoryOf (std::get<CharacterKernels::indexOf<Kernel>()> (other.kernels));
    });

    // The kernel now holds live memory, so it counts as running.
    running[(size_t) type] = true;
}

//==============================================================================
void SaturationPath::process (float* const* samples, int numChannels, int numSamples, const ControlBlock& warmth,
                              const ControlBlock& drive, const CharacterFade& character, CascadeAlongside drySide) noexcept
{
    // At Standard, warmth runs before upsampling; the averaging qualities run it at the top rate
    // below.
    if (! averages)
        warmthAtInputRate.process (samples, numChannels, numSamples, warmth);

    // With a dry side, both cascades go up stage by stage together, which keeps each result as it
    // would be alone.
    auto* const* upsampled = drySide.cascade != nullptr
                                 ? oversampling.processSamplesUpAlongside (*drySide.cascade, samples, drySide.samples,
                                                                           numChannels, numSamples)
                                 : oversampling.processSamplesUp (samples, numChannels, numSamples);

    // The dry side takes the same average of pairs the averaged path takes, so that both stay in
    // line.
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

    // A curve neither current nor fading out is marked as not running.
    for (auto t : allSaturationTypes())
        running[(size_t) t] = character.isHeard (t);

    if (drive.isMoving())
    {
        // Handles the drive ramp, the fade and the blend with dry in one pass.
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
        // Below 1 the curves are only partly heard; 0.25 gives dry + 0.25 (wet - dry).
        const float effect = Drive::effect (drive.resting);

        // The blend needs the signal before the curve runs in place, so it is kept only when there
        // is a blend.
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
                // The current curve fades in below; a curve whose share is zero adds nothing.
                if (t == type || character.outgoingShare (t) <= 0.0f)
                    continue;

                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::copy (curve[ch], input[ch], numUpsampled);

                saturateBlock (t, shapedDrive, curve, numChannels, numUpsampled);
                // std::exchange hands true to the first outgoing curve only, so that curve
                // overwrites `previous` and the rest add to it.
                addInShare (previous, curve, numChannels, numUpsampled, character.outgoingShare (t),
                            std::exchange (first, false));
            }

            // With no outgoing curve heard, `previous` is zeroed so that fadeIn mixes in silence,
            // not old values.
            if (first)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear (previous[ch], numUpsampled);
        }

        saturateBlock (type, shapedDrive, channels, numChannels, numUpsampled);

        // Offset 0: the whole block is one stretch.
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
            // Each row is the sample before the block followed by the block, numUpsampled + 1
            // long, so the averaging can pair sample i with i + 1.
            x[ch][0] = lastInput[ch];
            juce::FloatVectorOperations::copy (x[ch] + 1, channels[ch], numUpsampled);
            // The block's last sample becomes the sample before the next block.
            lastInput[ch] = x[ch][numUpsampled];
        }

        if (effect < 1.0f)
        {
            // What the dry side gives: the mean of each pair.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* dry = dryScratch.getWritePointer (ch);

                // The same mean of pairs the averaging gives where the curves add nothing, so the
                // blend fades toward what the dry side hears.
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

                // Reads x and writes `curve`, leaving x intact for the next curve and for the
                // current one.
                averageBlock (t, shapedDrive, x, curve, numChannels, numUpsampled);
                addInShare (previous, curve, numChannels, numUpsampled, character.outgoingShare (t),
                            std::exchange (first, false));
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

    // Both cascades come down together if they went up together, since their stage state was
    // advanced side by side.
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
    // The current curve's own share when the change came: switching back to a curve still partly
    // heard starts it from that share, not from zero.
    const float kept = character.outgoingShare (character.getType());
    // `first` is this stretch's top-rate position in the block, so a fade split over stretches
    // follows one curve.
    const float start = (float) character.topRateOffset (factor) + (float) first;
    const float step = character.topRateStep (factor);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* __restrict out = channels[ch];
        const float* __restrict fade = outgoing[ch];

        for (int s = 0; s < count; ++s)
        {
            // The position of sample s is start + s + 1; once it times step reaches 1, p is 1 and
            // the output is the current curve alone.
            const float p = easeInAndOut (std::min (1.0f, (start + (float) (s + 1)) * step));
            // With kept 0 and p 0.5 the output is half the current curve and half the outgoing
            // sum.
            out[s] = (p + (1.0f - p) * kept) * out[s] + (1.0f - p) * fade[s];
        }
    }
}

void SaturationPath::blendWithDry (float* const* channels, int numChannels, int numUpsampled, float effect) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* dry = dryScratch.getReadPointer (ch);

        // Effect 1 gives the curve alone and 0 the dry signal.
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
    // Mono indexes row numChannels - 1 = 0 twice, so both entries stay valid while the kernels
    // read only the channels in use.
    float* previous[2] = { rampScratch.getWritePointer (2), rampScratch.getWritePointer (numChannels + 1) };
    float* curve[2] = { rampScratch.getWritePointer (6), rampScratch.getWritePointer (numChannels + 5) };
    const float* in[2] = { x[0], x[numChannels - 1] };
    float before = drive.before;

    for (int start = 0; start < numSamples; start += DriveRamp::maxInputs)
    {
        const int numInputs = juce::jmin (DriveRamp::maxInputs, numSamples - start);
        // `before` lets the ramp start from the last drive of the previous stretch, or of the
        // previous block, with no step.
        ramp.setDrives (before, drive.values + start, numInputs);
        before = drive.values[start + numInputs - 1];

        const int count = ramp.size();
        float* out[2] = { channels[0] + start * factor, channels[numChannels - 1] + start * factor };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Each stretch's rows begin with the sample before it, as the block path's rows do.
            x[ch][0] = lastInput[ch];
            juce::FloatVectorOperations::copy (x[ch] + 1, out[ch], count);
            lastInput[ch] = x[ch][count];
        }

        // Slot 0 holds the current curve's constants; slot 1 is reused by each outgoing curve in
        // turn, so each one's share is added before the next replaces it.
        ramp.setCurve (0, type, averages);
        const float* d = ramp.drives();

        // What fades out, curve by curve in its share, where the drive does not rest.
        if (fading)
        {
            // Cleared here and added with `first` false, because samples where the drive rests
            // take no curve and must hold zero.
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
                const float* curveValues[2] = { curve[0], curve[numChannels - 1] };
                addInShare (previous, curveValues, numChannels, count, character.outgoingShare (t), false);
            }
        }


        // Resting samples are left as they are; finishRamp replaces them with the dry signal.
        forEachWorkingStretch (d, count, [&] (int from, int to) { rampCurve (type, 0, in, out, numChannels, from, to); });

        if (fading)
        {
            const float* outgoing[2] = { previous[0], previous[numChannels - 1] };
            // The stretch's offset in top-rate samples keeps the fade's position continuous across
            // stretches.
            fadeIn (out, outgoing, numChannels, count, start * factor, character);
        }

        // Blends with dry and passes resting samples.
        finishRamp (in, out, numChannels);
    }
}

template <typename Run>
void SaturationPath::forEachWorkingStretch (const float* drives, int count, Run&& run) noexcept
{
    // With samples 0, 1 and 3 at or above the threshold and 2 below it, `run` gets (0, 2) and then
    // (3, 4).
    for (int from = 0; from < count;)
    {
        int to = from;

        while (to < count && drives[to] >= Drive::restThreshold)
            ++to;

        if (to > from)
            run (from, to);

        // Past the samples where it rests.
        from = to;

        // Written as a negated comparison, so a NaN drive counts as resting in both loops and the
        // scan always advances.
        while (from < count && ! (drives[from] >= Drive::restThreshold))
            ++from;
    }
}

void SaturationPath::rampCurve (SaturationType curveType, int slot, const float* const* x, float* const* out, int numChannels,
                                int from, int to) noexcept
{
    CharacterKernels::visit (kernels, curveType,
                             [&] (auto& kernel)
                             { kernel.ramp (ramp.constants (slot), averages, x, out, numChannels, from, to, scratch); });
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
            // Without averaging, `in` is offset by the sample before, so in[s + 1] is the current
            // sample; with it, the dry signal is the mean of the pair.
            const float dry = averages ? 0.5f * (in[s] + in[s + 1]) : in[s + 1];
            const float wet = effect[s] < 1.0f ? dry + effect[s] * (o[s] - dry) : o[s];
            // A resting drive gives the dry signal whatever the kernel left in `o`.
            o[s] = d[s] >= Drive::restThreshold ? wet : dry;
        }
    }
}

//==============================================================================
float SaturationPath::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    float y = input;
    // Channel 0 uses the kernel's first channel state; any other channel uses the second.
    CharacterKernels::visit (kernels, curveType,
                             [&] (auto& kernel) { y = kernel.sample (input, shapedDrive, channel == 0 ? 0 : 1); });
    return y;
}

void SaturationPath::saturateBlock (SaturationType curveType, float shapedDrive, float* const* channels, int numChannels,
                                    int numSamples) noexcept
{
    // The curve runs in place over the whole block at one shaped drive.
    CharacterKernels::visit (kernels, curveType,
                             [&] (auto& kernel) { kernel.block (shapedDrive, channels, numChannels, numSamples, scratch); });
}

void SaturationPath::averageBlock (SaturationType curveType, float shapedDrive, const float* const* x, float* const* out,
                                   int numChannels, int numSamples) noexcept
{
    // Averages each curve between x[i] and x[i + 1], x holding the sample before.
    CharacterKernels::visit (kernels, curveType,
                             [&] (auto& kernel) { kernel.averaged (shapedDrive, x, out, numChannels, numSamples, scratch); });
}
} // namespace Kestrin
