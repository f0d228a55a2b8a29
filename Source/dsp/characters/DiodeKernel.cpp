/*
 * Runs the Diode curve over blocks in three ways: at a fixed drive point by point (block), at a
 * fixed drive averaged over each step between samples with its corner correction (averaged), and
 * at a drive that changes per sample, rebuilding the curve from per-sample rows of constants
 * (ramp).
 */
#include "DiodeKernel.h"

namespace Kestrin
{
KESTRIN_VECTOR_CLONES void DiodeKernel::block (float shapedDrive, float* const* channels, int numChannels, int numSamples,
                                               const KernelScratch&) noexcept
{
    const Curve curve (shapedDrive);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = curve (channels[ch][i]) * curve.scale;
}

KESTRIN_VECTOR_CLONES void DiodeKernel::averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels,
                                                  int numSamples, const KernelScratch& scratch) noexcept
{
    const Curve curve (shapedDrive);
    KernelLoops::shapeRaw (curve, x, scratch.values, numChannels, numSamples);
    // The corner is in terms of v = gain x, which is why curve.gain goes along with the inputs
    // below.
    const auto corner = curve.corner();

    for (int ch = 0; ch < numChannels; ++ch)
        KernelLoops::averagePairsAtCorner (corner, scratch.values[ch], x[ch], curve.gain, out[ch], numSamples, curve.scale);
}

KESTRIN_VECTOR_CLONES void DiodeKernel::ramp (const float* const* constants, bool averages, const float* const* x,
                                              float* const* out, int numChannels, int from, int to, const KernelScratch&) noexcept
{
    // `x` holds the sample before at [s] and the sample at [s + 1]. The averaging qualities
    // have the corner's rows after the curve's.
    constexpr auto curveRows = Curves::numVarying<Curve>;

    if (averages)
    {
        // Six Diode constants and five corner constants make eleven rows here, the corner's
        // starting at row 6.
        const RampRows<Curves::numVarying<Entry>> k (constants);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* __restrict in = x[ch];
            float* __restrict o = out[ch];

            // Too many arrays for the compiler to check against `o` at run time; none overlaps it.
#pragma GCC ivdep
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                auto corner = Curves::fromRows<Curves::Corner, curveRows> (k, s);
                // odd is not among the varying constants, so fromRows leaves it false; the Diode's
                // corner is odd.
                corner.odd = true;
                // The trapezoid of the curve at the two neighbouring inputs plus the corner's
                // correction at v = gain x gives the step's mean; the scale applies to both.
                o[s] = (0.5f * (c (in[s]) + c (in[s + 1])) + corner.correction (c.gain * in[s], c.gain * in[s + 1])) * c.scale;
            }
        }
    }
    else
    {
        const RampRows<curveRows> k (constants);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* __restrict in = x[ch];
            float* __restrict o = out[ch];

            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                // Without averaging only the sample at [s + 1] is shaped; [s] is not read.
                o[s] = c (in[s + 1]) * c.scale;
            }
        }
    }
}
} // namespace Kestrin
