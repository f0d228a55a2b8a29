#include "TransistorKernel.h"

namespace Kestrin
{
float TransistorKernel::sample (float x, float shapedDrive, int) noexcept
{
    const Curve curve (shapedDrive);
    return curve (x) * curve.scale;
}

KESTRIN_VECTOR_CLONES void TransistorKernel::block (float shapedDrive, float* const* channels, int numChannels, int numSamples,
                                                    const KernelScratch&) noexcept
{
    // Compression and limit as two passes: one chain of both per sample is too long for the
    // processor to overlap samples.
    const Curve curve (shapedDrive);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = curve.compress (channels[ch][i]);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = Curve::limit (channels[ch][i]) * curve.scale;
}

KESTRIN_VECTOR_CLONES void TransistorKernel::averaged (float shapedDrive, const float* const* x, float* const* out,
                                                       int numChannels, int numSamples, const KernelScratch& scratch) noexcept
{
    const Curve curve (shapedDrive);
    KernelLoops::shapeRaw (curve, x, scratch.values, numChannels, numSamples);
    KernelLoops::averagePairs (scratch.values, out, numChannels, numSamples, curve.scale);
}

KESTRIN_VECTOR_CLONES void TransistorKernel::ramp (const float* const* constants, bool averages, const float* const* x,
                                                   float* const* out, int numChannels, int from, int to,
                                                   const KernelScratch&) noexcept
{
    // `x` holds the sample before at [s] and the sample at [s + 1].
    const RampRows<Curves::numVarying<Entry>> k (constants);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* __restrict in = x[ch];
        float* __restrict o = out[ch];

        if (averages)
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                o[s] = 0.5f * (c (in[s]) + c (in[s + 1])) * c.scale;
            }
        else
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                o[s] = c (in[s + 1]) * c.scale;
            }
    }
}
} // namespace Kestrin
