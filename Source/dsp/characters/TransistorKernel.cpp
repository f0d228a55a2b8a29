#include "TransistorKernel.h"

namespace Kestrin
{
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
    // Compression and limit in passes of their own, as in `block`.
    const Curve curve (shapedDrive);
    auto* const* values = scratch.values;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = curve.compress (x[ch][i]);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = Curve::limit (values[ch][i]);

    KernelLoops::averagePairs (values, out, numChannels, numSamples, curve.scale);
}

KESTRIN_VECTOR_CLONES void TransistorKernel::ramp (const float* const* constants, bool averages, const float* const* x,
                                                   float* const* out, int numChannels, int from, int to,
                                                   const KernelScratch& scratch) noexcept
{
    // `x` holds the sample before at [s] and the sample at [s + 1]. Compression and limit in
    // passes of their own, as at rest: one chain of both per sample is too long for the
    // processor to overlap samples.
    const RampRows<Curves::numVarying<Entry>> k (constants);
    float* __restrict later = scratch.ramp[0];

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* __restrict in = x[ch];
        float* __restrict o = out[ch];

        if (averages)
        {
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                o[s] = c.compress (in[s]);
                later[s] = c.compress (in[s + 1]);
            }

            for (int s = from; s < to; ++s)
                o[s] = 0.5f * (Curve::limit (o[s]) + Curve::limit (later[s])) * Curves::fromRows<Curve> (k, s).scale;
        }
        else
        {
            for (int s = from; s < to; ++s)
                o[s] = Curves::fromRows<Curve> (k, s).compress (in[s + 1]);

            for (int s = from; s < to; ++s)
                o[s] = Curve::limit (o[s]) * Curves::fromRows<Curve> (k, s).scale;
        }
    }
}
} // namespace Kestrin
