#include "WarmthStage.h"

#include "WarmthCurve.h"
#include "WarmthDesign.h"

namespace Kestrin
{
namespace
{
using Warmth::skipThreshold;

// Inlined into each processor-specific build of the stage, so its loops vectorise for it.
template <typename Values>
[[gnu::always_inline]] inline void shapeWarmth (const float* dry, float* shaped, const float* midBand, int numSamples,
                                                Values blend, Values drive) noexcept
{
    // The shaped copy replaces the low band once that is used up; at (near) zero warmth
    // the shelves still run, on the dry sample, to keep their state.
    for (int i = 0; i < numSamples; ++i)
    {
        const float warm = Curves::warmth (dry[i], shaped[i], midBand[i], blend[i], drive[i]);
        shaped[i] = blend[i] < skipThreshold ? dry[i] : warm;
    }
}

template <typename Values>
[[gnu::always_inline]] inline void blendWarmth (float* samples, const float* shaped, int numSamples, Values blend,
                                                Values scale) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = blend[i];
        const float blended = samples[i] + w * (shaped[i] * scale[i] - samples[i]);
        samples[i] = w < skipThreshold ? samples[i] : blended;
    }
}
} // namespace

void WarmthStage::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    lastWarmth = -1.0f;
    lowpass.design (Warmth::lowBand (sampleRate));
    bandpass.design (Warmth::midBand (sampleRate));
    lowShelf.design (Warmth::lowShelf (sampleRate, 0.0f)); // flat until a warmth is set
    highShelf.design (Warmth::highShelf (sampleRate, 0.0f));

    for (auto [work, channels] : { std::pair { &bands, 4 }, std::pair { &controls, (int) numControlChannels } })
    {
        work->setSize (channels, maxBlockSize, false, false, true);
        work->clear();
    }
}

void WarmthStage::reset() noexcept
{
    for (auto* pair : { &lowpass, &bandpass, &lowShelf, &highShelf })
        pair->reset();
}

void WarmthStage::jumpToTarget() noexcept
{
    lowShelf.finishGlide();
    highShelf.finishGlide();
}

void WarmthStage::setWarmth (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    const auto w = juce::jlimit (0.0f, 100.0f, percent);

    if (w == lastWarmth)
        return;

    lastWarmth = w;
    const int glideSamples = (int) std::ceil (Warmth::rampSeconds * sampleRate);
    lowShelf.glideTo (Warmth::lowShelf (sampleRate, w), glideSamples);
    highShelf.glideTo (Warmth::highShelf (sampleRate, w), glideSamples);
}

KESTRIN_VECTOR_CLONES void WarmthStage::process (float* const* x, int numChannels, int numSamples,
                                                 const ControlBlock& warmth) noexcept
{
    takeBands (x, numChannels, numSamples);
    auto* const* shaped = bands.getArrayOfWritePointers();

    if (warmth.isMoving())
    {
        auto* blend = controls.getWritePointer (blendChannel);
        auto* drive = controls.getWritePointer (driveChannel);
        auto* scale = controls.getWritePointer (scaleChannel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto shape = Warmth::Shape::at (warmth.values[i]);
            blend[i] = shape.blend;
            drive[i] = shape.drive;
            scale[i] = shape.scale;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            shapeWarmth (x[ch], shaped[2 * ch], shaped[2 * ch + 1], numSamples, PerSample { blend }, PerSample { drive });

        shelveShapedCopies (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            blendWarmth (x[ch], shaped[2 * ch], numSamples, PerSample { blend }, PerSample { scale });

        return;
    }

    const auto shape = Warmth::Shape::at (warmth.resting);
    const bool resting = shape.blend < skipThreshold; // then the stage passes the signal as it is

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (resting)
            juce::FloatVectorOperations::copy (shaped[2 * ch], x[ch], numSamples);
        else
            shapeWarmth (x[ch], shaped[2 * ch], shaped[2 * ch + 1], numSamples, Constant { shape.blend },
                         Constant { shape.drive });
    }

    shelveShapedCopies (numChannels, numSamples);

    if (! resting)
        for (int ch = 0; ch < numChannels; ++ch)
            blendWarmth (x[ch], shaped[2 * ch], numSamples, Constant { shape.blend }, Constant { shape.scale });
}

KESTRIN_VECTOR_CLONES void WarmthStage::takeBands (const float* const* x, int numChannels, int numSamples) noexcept
{
    // The 200 Hz low band and the 800 Hz band of both channels side by side, in a pass of
    // their own: one long chain per sample would stall.
    BiquadLanes lanes (lowpass, &bandpass, numChannels);
    auto* const* out = bands.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 band = lanes.process (Float4 { x[0][i], x[1][i], x[0][i], x[1][i] });

        for (int ch = 0; ch < 2; ++ch)
        {
            out[2 * ch][i] = band[ch];
            out[2 * ch + 1][i] = band[2 + ch];
        }
    }
}

KESTRIN_VECTOR_CLONES void WarmthStage::shelveShapedCopies (int numChannels, int numSamples) noexcept
{
    // Both channels' shaped copies side by side (a mono block shelves the right's scratch too),
    // the high shelf a few frames behind the low.
    auto* const* shaped = bands.getArrayOfWritePointers();
    const auto input = [&] (int i) { return __builtin_convertvector(FloatLanes::loadFrame (shaped[0], shaped[2], i), Double4); };
    const auto output = [&] (Double4 shelvedWide, int i)
    {
        const Float4 shelved = __builtin_convertvector(shelvedWide, Float4);
        shaped[0][i] = shelved[0];
        shaped[2][i] = shelved[1];
    };

    runInSeries (lowShelf, highShelf, numChannels, numSamples, input, output);
}
} // namespace Kestrin
