#include "TubeKernel.h"

#include "../FilterDesign.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace Kestrin
{
using namespace FloatLanes;

namespace
{
// The bias, two samples of each channel a step: [left n, left n+1, right n, right n+1], the
// second sample's bias written in terms of the bias before the first, so that the recursion,
// which bounds its loops, takes one step for two samples. At rest and while the drive moves
// alike, so that the two agree to the bit.
struct TubeBias
{
    TubeBias (float keepToUse, float takeToUse, const float (&bias)[2]) noexcept
        : keep (keepToUse),
          take (takeToUse), keepOverSteps { keep, keep * keep, keep, keep * keep }, previous { bias[0], bias[0], bias[1],
                                                                                               bias[1] }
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

// The DC blocker where one high-pass takes every sample, each output scaled by `scaleAt (s)`,
// over samples [from, to).
template <typename ScaleAt>
[[gnu::always_inline]] inline void blockDcInOnePhase (BiquadPair& highpassPair, ScaleAt&& scaleAt, float* const* channels,
                                                      int numChannels, int from, int to) noexcept
{
    BiquadLanes highpass (highpassPair, nullptr, numChannels);
    const float* right = channels[numChannels - 1];

    for (int s = from; s < to; ++s)
        storeFrame (highpass.process (loadFrame (channels[0], right, s)) * scaleAt (s), channels, numChannels, s);
}

// The same with a high-pass per phase of the rate ratio, two phases to a vector, [left p,
// right p, left p+1, right p+1]; with four phases the two vectors' recursions overlap in one
// loop (and so do eight and sixteen). [from, to) spans whole steps of the ratio.
template <int Phases, typename ScaleAt>
[[gnu::always_inline]] inline void blockDcInPhasePairs (BiquadPair* highpasses, ScaleAt&& scaleAt, float* const* channels,
                                                        int numChannels, int from, int to) noexcept
{
    static_assert (Phases == 2 || Phases == 4 || Phases == 8 || Phases == 16);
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
} // namespace

void TubeKernel::prepare (const KernelSetup& setup) noexcept
{
    using namespace FilterDesign;
    phases = setup.phases;

    // The high-pass is designed for the base rate and runs at twice it (in each phase), which
    // puts its corner at 40 Hz of the input's frequency scale.
    biasKeep = phases == 1 ? Curve::biasKeep : (float) std::pow ((double) Curve::biasKeep, 1.0 / phases);
    biasTake = phases == 1 ? Curve::biasTake : 1.0f - biasKeep;

    for (auto& pair : highpass)
        pair.design (Make::makeHighPass (setup.sampleRate, limitCorner (20.0, setup.sampleRate), butterworthQ));

    reset();
}

void TubeKernel::reset() noexcept
{
    for (auto& pair : highpass)
        pair.reset();

    bias[0] = bias[1] = 0.0f;
}

void TubeKernel::takeMemoryOf (const TubeKernel& other) noexcept
{
    std::memcpy (bias, other.bias, sizeof (bias));

    for (int p = 0; p < maxPhases; ++p)
        for (int c = 0; c < 2; ++c)
            highpass[p].state[c] = other.highpass[p].state[c];
}

float TubeKernel::sample (float x, float shapedDrive, int c) noexcept
{
    const Curve curve (shapedDrive);
    return highpass[0].processSample (c, curve (x, bias[c])) * curve.scale;
}

KESTRIN_VECTOR_CLONES void TubeKernel::block (float shapedDrive, float* const* channels, int numChannels, int numSamples,
                                              const KernelScratch& scratch) noexcept
{
    // The bias recursion first, then the curve as a vectorised pass, then the DC blocker.
    const Curve curve (shapedDrive);
    auto* const* drivePoints = scratch.points;

    findDrivePoints (curve, channels, drivePoints, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];
        const auto* points = drivePoints[ch];

        for (int i = 0; i < numSamples; ++i)
            samples[i] = curve.shape (points[i], samples[i]);
    }

    blockDc (curve.scale, channels, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void TubeKernel::averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels,
                                                 int numSamples, const KernelScratch& scratch) noexcept
{
    const Curve curve (shapedDrive);
    const auto corner = curve.corner();
    auto* const* drivePoints = scratch.points;
    auto* const* values = scratch.values;

    // The first point is the last block's last, from the bias as it is now.
    for (int ch = 0; ch < numChannels; ++ch)
        drivePoints[ch][0] = curve.drivePointWithBias (x[ch][0], bias[ch]);

    // A mono block's right lanes go to the second scratch channel, apart from the left.
    const float* fromSecond[2] = { x[0] + 1, x[numChannels - 1] + 1 };
    float* pointsFromSecond[2] = { drivePoints[0] + 1, drivePoints[1] + 1 };
    findDrivePoints (curve, fromSecond, pointsFromSecond, 2, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = curve.shape (drivePoints[ch][i], x[ch][i]);

    for (int ch = 0; ch < numChannels; ++ch)
        KernelLoops::averagePairsAtCorner (corner, values[ch], drivePoints[ch], 1.0f, out[ch], numSamples, 1.0f);

    if (phases == 2)
        blockDcPhases<2> (curve.scale, out, numChannels, numSamples);
    else if (phases == 4)
        blockDcPhases<4> (curve.scale, out, numChannels, numSamples);
    else if (phases == 8)
        blockDcPhases<8> (curve.scale, out, numChannels, numSamples);
    else
        blockDcPhases<16> (curve.scale, out, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void TubeKernel::ramp (const float* const* constants, bool averages, const float* const* x,
                                             float* const* out, int numChannels, int from, int to,
                                             const KernelScratch& scratch) noexcept
{
    // `x` and the bias rows hold the sample before at [s] and the sample at [s + 1].
    const RampRows<Curves::numVarying<Entry>> k (constants);
    float* const* biasRows = scratch.ramp;
    findBiasRamp (x, biasRows, numChannels, from, to);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* __restrict in = x[ch];
        const float* __restrict b = biasRows[ch];
        float* __restrict o = out[ch];

        if (averages)
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                const float before = c.drivePointWithBias (in[s], b[s]);
                const float now = c.drivePointWithBias (in[s + 1], b[s + 1]);
                o[s] = 0.5f * (c.shape (before, in[s]) + c.shape (now, in[s + 1])) + c.corner().correction (before, now);
            }
        else
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                o[s] = c.shape (c.drivePointWithBias (in[s + 1], b[s + 1]), in[s + 1]);
            }
    }

    blockDcRamp (k, out, numChannels, from, to);
}

KESTRIN_VECTOR_CLONES void TubeKernel::findDrivePoints (const Curve& curve, const float* const* x, float* const* drivePoints,
                                                        int numChannels, int numSamples) noexcept
{
    // The oversampled count is even. `drivePoints` has two channels: a mono block's right
    // lanes, a copy of the left, go to the second, so that they never overwrite the left's points.
    TubeBias steps (biasKeep, biasTake, bias);
    const float* right = x[numChannels - 1];

    for (int i = 0; i < numSamples; i += 2)
    {
        const Float4 in = loadPairs (x[0] + i, right + i);
        storePairs (curve.drivePointWithBias (in, steps.step (in)), drivePoints[0] + i, drivePoints[1] + i);
    }

    steps.keepIn (bias, numChannels);
}

KESTRIN_VECTOR_CLONES void TubeKernel::blockDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept
{
    blockDcInOnePhase (
        highpass[0], [scale] (int) { return scale; }, channels, numChannels, 0, numSamples);
}

template <int Phases>
KESTRIN_VECTOR_CLONES void TubeKernel::blockDcPhases (float scale, float* const* channels, int numChannels,
                                                      int numSamples) noexcept
{
    blockDcInPhasePairs<Phases> (
        highpass, [scale] (int) { return scale; }, channels, numChannels, 0, numSamples);
}

KESTRIN_VECTOR_CLONES void TubeKernel::findBiasRamp (const float* const* x, float* const* biasRows, int numChannels, int from,
                                                     int to) noexcept
{
    // Both channels' lanes go to rows of their own, a mono block's copy of the left included.
    TubeBias steps (biasKeep, biasTake, bias);
    biasRows[0][from] = bias[0];
    biasRows[1][from] = bias[1];
    int s = from;

    for (; s + 2 <= to; s += 2)
        storePairs (steps.step (loadPairs (x[0] + s + 1, x[1] + s + 1)), biasRows[0] + s + 1, biasRows[1] + s + 1);

    if (s < to)
    {
        // An odd stretch's last sample, beside a resting drive.
        const Float4 last = steps.stepOne (x[0][s + 1], x[1][s + 1]);
        biasRows[0][s + 1] = last[0];
        biasRows[1][s + 1] = last[2];
    }

    steps.keepIn (bias, numChannels);
}

KESTRIN_VECTOR_CLONES void TubeKernel::blockDcRamp (RampRows<Curves::numVarying<Entry>> k, float* const* channels,
                                                    int numChannels, int from, int to) noexcept
{
    const auto scaleAt = [k] (int s) { return Curves::fromRows<Curve> (k, s).scale; };

    if (from % phases != 0 || to % phases != 0)
    {
        // Beside a resting drive: a stretch that starts or ends between two steps of the rate ratio.
        float* right = channels[numChannels - 1];
        std::optional<BiquadLanes> lanes[maxPhases];

        for (int p = 0; p < phases; ++p)
            lanes[p].emplace (highpass[p], nullptr, numChannels);

        for (int s = from; s < to; ++s)
            storeFrame (lanes[s & (phases - 1)]->process (loadFrame (channels[0], right, s)) * scaleAt (s), channels, numChannels,
                        s);
    }
    else if (phases == 1)
        blockDcInOnePhase (highpass[0], scaleAt, channels, numChannels, from, to);
    else if (phases == 2)
        blockDcInPhasePairs<2> (highpass, scaleAt, channels, numChannels, from, to);
    else if (phases == 4)
        blockDcInPhasePairs<4> (highpass, scaleAt, channels, numChannels, from, to);
    else if (phases == 8)
        blockDcInPhasePairs<8> (highpass, scaleAt, channels, numChannels, from, to);
    else
        blockDcInPhasePairs<16> (highpass, scaleAt, channels, numChannels, from, to);
}
} // namespace Kestrin
