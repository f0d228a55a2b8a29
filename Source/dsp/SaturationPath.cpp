#include "SaturationPath.h"

#include "FilterDesign.h"
#include "SaturationCurves.h"

#include <cstring>
#include <optional>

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

void crossfadeInto (float* const* channels, const float* const* previous, int numChannels, int numSamples, float crossfade) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int s = 0; s < numSamples; ++s)
            channels[ch][s] = previous[ch][s] + crossfade * (channels[ch][s] - previous[ch][s]);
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

    oversampling.prepare (design.numStages, maxBlockSize, averages);
    const int numUpsampled = Qualities::factorOf (quality) * maxBlockSize;

    // The averaging qualities read one sample before the block, hence the extra sample.
    driveTable = &DriveTable::get();

    for (auto* work : { &fadeBuffer, &curveScratch, &dryScratch })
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

    for (int c = 0; c < 2; ++c)
    {
        for (int p = 0; p < maxPhases; ++p)
            tapeLag[p][c] = tapeSmooth[p][c] = 0.0f;

        tubeBias[c] = lastInput[c] = 0.0f;
    }
}

void SaturationPath::restartTube() noexcept
{
    for (auto& highpass : tubeHighpass)
        highpass.reset();

    tubeBias[0] = tubeBias[1] = 0.0f;
}

//==============================================================================
void SaturationPath::process (float* const* samples, int numChannels, int numSamples, const ControlBlock& drive,
                              SaturationType type, SaturationType previousType, float crossfade) noexcept
{
    auto* const* upsampled = oversampling.processSamplesUp (samples, numChannels, numSamples);
    const int numUpsampled = oversampling.getFactor() * numSamples;
    const bool fading = crossfade < 1.0f;
    float* channels[2] = { upsampled[0], upsampled[1] };
    float* previous[2] = { fadeBuffer.getWritePointer (0), fadeBuffer.getWritePointer (1) };

    if (drive.isMoving())
    {
        processMoving (channels, numChannels, numSamples, drive, type, previousType, crossfade);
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
                juce::FloatVectorOperations::copy (previous[ch], channels[ch], numUpsampled);

            saturateBlock (previousType, shapedDrive, previous, numChannels, numUpsampled);
        }

        saturateBlock (type, shapedDrive, channels, numChannels, numUpsampled);

        if (fading)
            crossfadeInto (channels, previous, numChannels, numUpsampled, crossfade);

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
            averageBlock (previousType, shapedDrive, x, previous, numChannels, numUpsampled);

        averageBlock (type, shapedDrive, x, channels, numChannels, numUpsampled);

        if (fading)
            crossfadeInto (channels, previous, numChannels, numUpsampled, crossfade);

        if (effect < 1.0f)
            blendWithDry (channels, numChannels, numUpsampled, effect);
    }

    oversampling.processSamplesDown (samples, numChannels, numSamples);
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
                                    SaturationType type, SaturationType previousType, float crossfade) noexcept
{
    // Sample by sample: the drive at each top-rate sample lies on the straight line between
    // its values at the input samples around it, and the curves' constants come from the table.
    const int factor = oversampling.getFactor();
    const bool fading = crossfade < 1.0f;
    float before = drive.before;

    for (int i = 0, s = 0; i < numSamples; ++i)
    {
        const float now = drive.values[i];
        const float step = (now - before) / (float) factor;

        for (int k = 1; k <= factor; ++k, ++s)
        {
            const float d = k == factor ? now : before + (float) k * step;

            if (d < Drive::restThreshold)
            {
                // As the dry side passes it; the curves' memory rests.
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float x = channels[ch][s];
                    channels[ch][s] = averages ? 0.5f * (lastInput[ch] + x) : x;
                    lastInput[ch] = x;
                }

                continue;
            }

            const auto point = DriveTable::locate (d);
            const float effect = Drive::effect (d);
            const int phase = s % phases;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = channels[ch][s], previousInput = lastInput[ch];
                float y = sampleAt (point, type, previousInput, x, ch, phase);

                if (fading)
                {
                    const float yp = sampleAt (point, previousType, previousInput, x, ch, phase);
                    y = yp + crossfade * (y - yp);
                }

                const float dry = averages ? 0.5f * (previousInput + x) : x;
                channels[ch][s] = effect < 1.0f ? dry + effect * (y - dry) : y;
                lastInput[ch] = x;
            }
        }

        before = now;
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

float SaturationPath::averagedSample (const Curves::Tape& curve, float previousInput, float input, int c, int phase) noexcept
{
    const float shaped = 0.5f * (curve.shape (previousInput) + curve.shape (input));
    return curve.smoothen (shaped, tapeLag[phase][c], tapeSmooth[phase][c]) * curve.scale;
}

float SaturationPath::averagedSample (const Curves::Tube& curve, float previousInput, float input, int c, int phase) noexcept
{
    const float before = curve.drivePointWithBias (previousInput, tubeBias[c]);
    tubeBias[c] = biasKeep * tubeBias[c] + biasTake * input;
    const float now = curve.drivePointWithBias (input, tubeBias[c]);
    const float mean = 0.5f * (curve.shape (before, previousInput) + curve.shape (now, input))
                       + curve.corner().correction (before, now);
    return tubeHighpass[phase].processSample (c, mean) * curve.scale;
}

float SaturationPath::averagedSample (const Curves::Diode& curve, const Curves::Corner& corner, float previousInput,
                                      float input) noexcept
{
    const float mean = 0.5f * (curve (previousInput) + curve (input))
                       + corner.correction (curve.gain * previousInput, curve.gain * input);
    return mean * curve.scale;
}

float SaturationPath::sampleAt (DriveTable::Point point, SaturationType curveType, float previousInput, float input,
                                int channel, int phase) noexcept
{
    const int c = channel == 0 ? 0 : 1;

    switch (curveType)
    {
        case SaturationType::Tape:
        {
            const auto curve = driveTable->tape (point);
            return averages ? averagedSample (curve, previousInput, input, c, phase) : standardSample (curve, input, c);
        }

        case SaturationType::Tube:
        {
            const auto curve = driveTable->tube (point);
            return averages ? averagedSample (curve, previousInput, input, c, phase) : standardSample (curve, input, c);
        }

        case SaturationType::Transistor:
        {
            const auto curve = driveTable->transistor (point);
            return (averages ? 0.5f * (curve (previousInput) + curve (input)) : curve (input)) * curve.scale;
        }

        case SaturationType::Diode:
        {
            const auto curve = driveTable->diode (point);
            return averages ? averagedSample (curve, driveTable->diodeCorner (point), previousInput, input)
                            : curve (input) * curve.scale;
        }

        default:
            return averages ? 0.5f * (previousInput + input) : input;
    }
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
            shapeScaled (Curves::Transistor (shapedDrive), channels, numChannels, numSamples);
            break;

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

void SaturationPath::smoothenTape (const Curves::Tape& curve, float* const* channels, int numChannels,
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
    // The phases' high-passes two to a vector, [left p, right p, left p+1, right p+1]; with
    // four phases the two vectors' recursions overlap in one loop.
    static_assert (Phases == 2 || Phases == 4);
    constexpr int vectors = Phases / 2;
    float* right = channels[numChannels - 1];
    std::optional<BiquadLanes> highpass[vectors];

    for (int v = 0; v < vectors; ++v)
        highpass[v].emplace (tubeHighpass[2 * v], &tubeHighpass[2 * v + 1], numChannels);

    for (int i = 0; i < numSamples; i += Phases)
    {
        for (int v = 0; v < vectors; ++v)
        {
            const int at = i + 2 * v;
            const Float4 y = highpass[v]->process (Float4 { channels[0][at], right[at], channels[0][at + 1], right[at + 1] }) * scale;
            channels[0][at] = y[0];
            channels[0][at + 1] = y[2];
            right[at] = numChannels > 1 ? y[1] : y[0];
            right[at + 1] = numChannels > 1 ? y[3] : y[2];
        }
    }
}

KESTRIN_VECTOR_CLONES void SaturationPath::findTubeDrivePoints (const Curves::Tube& curve, const float* const* x, float* const* drivePoints,
                                          int numChannels, int numSamples) noexcept
{
    // Two samples of each channel per step, [left n, left n+1, right n, right n+1], with the
    // second sample's bias written in terms of the bias before the first: the recursion, which
    // bounds this loop, then takes one step for two samples. (The oversampled count is even.)
    // `drivePoints` has two channels: a mono block's right lanes, a copy of the left, go to the
    // second, so that they never overwrite the left's points.
    const float keep = biasKeep, take = biasTake;
    const Float4 keepOverSteps { keep, keep * keep, keep, keep * keep };
    Float4 previous { tubeBias[0], tubeBias[0], tubeBias[1], tubeBias[1] };
    const float* right = x[numChannels - 1];

    for (int i = 0; i < numSamples; i += 2)
    {
        const Float4 in = FloatLanes::loadPairs (x[0] + i, right + i);
        const Float4 taken = take * in;
        const Float4 bias = keepOverSteps * previous + (taken + keep * __builtin_shufflevector (taken, Float4 {}, 4, 0, 4, 2));
        previous = __builtin_shufflevector (bias, bias, 1, 1, 3, 3);
        FloatLanes::storePairs (curve.drivePointWithBias (in, bias), drivePoints[0] + i, drivePoints[1] + i);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        tubeBias[ch] = previous[2 * ch];
}

KESTRIN_VECTOR_CLONES void SaturationPath::blockTubeDc (float scale, float* const* channels, int numChannels,
                                                        int numSamples) noexcept
{
    using namespace FloatLanes;
    BiquadLanes highpass (tubeHighpass[0], nullptr, numChannels);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (highpass.process (loadFrame (channels[0], right, i)) * scale, channels, numChannels, i);
}
} // namespace Kestrin
