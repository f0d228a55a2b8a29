#include "SaturationStage.h"

#include "FilterDesign.h"
#include "SaturationCurves.h"

namespace Kestrin
{
namespace
{
constexpr double driveRampSeconds = 0.05;
constexpr float crossfadeSeconds = 0.008f;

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
} // namespace

void SaturationStage::prepare (double newSampleRate, int maxBlockSize)
{
    using namespace FilterDesign;
    sampleRate = newSampleRate;
    drive.reset (sampleRate, driveRampSeconds);

    // Designed for the base rate, it runs at the oversampled rate: its corner lies at 40 Hz.
    tubeHighpass.design (Make::makeHighPass (sampleRate, limitCorner (20.0, sampleRate), butterworthQ));

    oversampling.initProcessing (maxBlockSize);

    for (auto* work : { &fadeBuffer, &curveScratch })
    {
        work->setSize (2, 2 * maxBlockSize, false, false, true);
        work->clear();
    }
}

void SaturationStage::reset() noexcept
{
    tubeHighpass.reset();
    oversampling.reset();

    for (int c = 0; c < 2; ++c)
        tapeLag[c] = tapeSmooth[c] = tubeBias[c] = 0.0f;

    previousType = type;
    typeCrossfade = 1.0f;
}

void SaturationStage::jumpToTargets() noexcept
{
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    previousType = type;
    typeCrossfade = 1.0f;
}

void SaturationStage::setDrive (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    drive.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void SaturationStage::setType (SaturationType newType)
{
    if (newType == type)
        return;

    previousType = type;
    type = newType;
    typeCrossfade = 0.0f;

    // The tube curve's bias and DC blocker start from rest whenever it comes or goes.
    if (type == SaturationType::Tube || previousType == SaturationType::Tube)
    {
        tubeHighpass.reset();
        tubeBias[0] = tubeBias[1] = 0.0f;
    }
}

void SaturationStage::advanceCrossfade (int numSamples) noexcept
{
    if (typeCrossfade >= 1.0f)
        return;

    const float step = 1.0f / juce::jmax (crossfadeSeconds * (float) sampleRate, 1.0f);

    for (int i = 0; i < numSamples && typeCrossfade < 1.0f; ++i)
        typeCrossfade = juce::jmin (1.0f, typeCrossfade + step);
}

//==============================================================================
void SaturationStage::process (float* const* samples, int numChannels, int numSamples) noexcept
{
    auto* const* upsampled = oversampling.processSamplesUp (samples, numChannels, numSamples);
    const int numUpsampled = 2 * numSamples;

    const float start = drive.getCurrentValue();
    const float end = drive.getTargetValue();
    const bool fading = typeCrossfade < 1.0f;
    float* channels[2] = { upsampled[0], upsampled[1] };

    if (start == end)
    {
        // The drive rests: one shape for the whole block, and curves run block by block.
        if (end >= driveSkipThreshold)
        {
            const float shapedDrive = shapeDrive (end);
            float* previous[2] = { fadeBuffer.getWritePointer (0), fadeBuffer.getWritePointer (1) };

            if (fading)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::copy (previous[ch], channels[ch], numUpsampled);

                saturateBlock (previousType, shapedDrive, previous, numChannels, numUpsampled);
            }

            saturateBlock (type, shapedDrive, channels, numChannels, numUpsampled);

            if (fading)
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int s = 0; s < numUpsampled; ++s)
                        channels[ch][s] = previous[ch][s] + typeCrossfade * (channels[ch][s] - previous[ch][s]);
        }
    }
    else
    {
        // The drive moves: a linear ramp over the oversampled block, shaped sample by sample.
        const float step = (end - start) / (float) juce::jmax (numUpsampled, 1);
        float d = start;

        for (int s = 0; s < numUpsampled; ++s)
        {
            d += step;

            if (d < driveSkipThreshold)
                continue;

            const float shapedDrive = shapeDrive (d);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = channels[ch][s];
                float y = applySaturation (x, shapedDrive, type, ch);

                if (fading)
                {
                    const float yp = applySaturation (x, shapedDrive, previousType, ch);
                    y = yp + typeCrossfade * (y - yp);
                }

                channels[ch][s] = y;
            }
        }
    }

    oversampling.processSamplesDown (samples, numChannels, numSamples);
    drive.setCurrentAndTargetValue (end);
}

float SaturationStage::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    const int c = channel == 0 ? 0 : 1;

    switch (curveType)
    {
        case SaturationType::Tape:
        {
            const Curves::Tape curve (shapedDrive);
            return curve (input, tapeLag[c], tapeSmooth[c]) * curve.scale;
        }

        case SaturationType::Tube:
        {
            const Curves::Tube curve (shapedDrive);
            return tubeHighpass.processSample (c, curve (input, tubeBias[c])) * curve.scale;
        }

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

KESTRIN_VECTOR_CLONES void SaturationStage::saturateBlock (SaturationType curveType, float shapedDrive,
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

            findTubeDrivePoints (curve, channels, numChannels, numSamples);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* samples = channels[ch];
                const auto* drivePoints = curveScratch.getReadPointer (ch);

                for (int i = 0; i < numSamples; ++i)
                    samples[i] = curve.shape (drivePoints[i], samples[i]);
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

void SaturationStage::smoothenTape (const Curves::Tape& curve, float* const* channels, int numChannels,
                                    int numSamples) noexcept
{
    using namespace FloatLanes;
    Float4 lag = loadState (tapeLag), smooth = loadState (tapeSmooth);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (curve.smoothen (loadFrame (channels[0], right, i), lag, smooth) * curve.scale, channels, numChannels, i);

    storeState (lag, tapeLag, numChannels);
    storeState (smooth, tapeSmooth, numChannels);
}

void SaturationStage::findTubeDrivePoints (const Curves::Tube& curve, float* const* channels, int numChannels,
                                           int numSamples) noexcept
{
    // Two samples of each channel per step, [left n, left n+1, right n, right n+1], with the
    // second sample's bias written in terms of the bias before the first: the recursion, which
    // bounds this loop, then takes one step for two samples. (The oversampled count is even.)
    constexpr float keep = Curves::Tube::biasKeep, take = Curves::Tube::biasTake;
    const Float4 keepOverSteps { keep, keep * keep, keep, keep * keep };
    Float4 previous { tubeBias[0], tubeBias[0], tubeBias[1], tubeBias[1] };
    auto* const* drivePoints = curveScratch.getArrayOfWritePointers();
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; i += 2)
    {
        const Float4 x = FloatLanes::loadPairs (channels[0] + i, right + i);
        const Float4 taken = take * x;
        const Float4 bias = keepOverSteps * previous + (taken + keep * __builtin_shufflevector (taken, Float4 {}, 4, 0, 4, 2));
        previous = __builtin_shufflevector (bias, bias, 1, 1, 3, 3);
        FloatLanes::storePairs (curve.drivePointWithBias (x, bias), drivePoints[0] + i, drivePoints[numChannels - 1] + i);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        tubeBias[ch] = previous[2 * ch];
}

KESTRIN_VECTOR_CLONES void SaturationStage::blockTubeDc (float scale, float* const* channels, int numChannels,
                                                         int numSamples) noexcept
{
    using namespace FloatLanes;
    BiquadLanes highpass (tubeHighpass, nullptr, numChannels);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (highpass.process (loadFrame (channels[0], right, i)) * scale, channels, numChannels, i);
}
} // namespace Kestrin
