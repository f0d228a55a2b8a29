#include "TapeKernel.h"

#include <cstring>
#include <utility>

namespace Kestrin
{
using namespace FloatLanes;

void TapeKernel::prepare (const KernelSetup& setup) noexcept
{
    phases = setup.phases;
    reset();
}

void TapeKernel::reset() noexcept
{
    for (int p = 0; p < maxPhases; ++p)
        for (int c = 0; c < 2; ++c)
            lag[p][c] = smooth[p][c] = 0.0f;
}

void TapeKernel::takeMemoryOf (const TapeKernel& other) noexcept
{
    std::memcpy (lag, other.lag, sizeof (lag));
    std::memcpy (smooth, other.smooth, sizeof (smooth));
}

float TapeKernel::sample (float x, float shapedDrive, int c) noexcept
{
    const Curve curve (shapedDrive);
    return curve (x, lag[0][c], smooth[0][c]) * curve.scale;
}

KESTRIN_VECTOR_CLONES void TapeKernel::block (float shapedDrive, float* const* channels, int numChannels, int numSamples,
                                              const KernelScratch&) noexcept
{
    // The memoryless part as a vectorised pass per channel, then the smoothers' recursion.
    const Curve curve (shapedDrive);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = curve.shape (channels[ch][i]);

    smoothen (curve, channels, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void TapeKernel::averaged (float shapedDrive, const float* const* x, float* const* out, int numChannels,
                                                 int numSamples, const KernelScratch& scratch) noexcept
{
    const Curve curve (shapedDrive);
    auto* const* values = scratch.values;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = curve.shape (x[ch][i]);

    KernelLoops::averagePairs (values, out, numChannels, numSamples, 1.0f);

    if (phases == 2)
        smoothenPhases<2> (curve, out, numChannels, numSamples);
    else if (phases == 4)
        smoothenPhases<4> (curve, out, numChannels, numSamples);
    else if (phases == 8)
        smoothenPhases<8> (curve, out, numChannels, numSamples);
    else
        smoothenPhases<16> (curve, out, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void TapeKernel::smoothen (const Curve& curve, float* const* channels, int numChannels,
                                                 int numSamples) noexcept
{
    Float4 lagLanes = loadState (lag[0]), smoothLanes = loadState (smooth[0]);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (curve.smoothen (loadFrame (channels[0], right, i), lagLanes, smoothLanes) * curve.scale, channels,
                    numChannels, i);

    storeState (lagLanes, lag[0], numChannels);
    storeState (smoothLanes, smooth[0], numChannels);
}

template <int Phases>
void TapeKernel::smoothenPhases (const Curve& curve, float* const* channels, int numChannels, int numSamples) noexcept
{
    // Each phase of the rate ratio has its own pair of smoothers: the lanes hold consecutive
    // samples, [left p0, left p1, right p0, right p1] for two phases, and four phases of one
    // channel to a vector for more.
    static_assert (Phases == 2 || Phases == 4 || Phases == 8 || Phases == 16);
    constexpr int perChannel = Phases == 2 ? 1 : Phases / 4;
    constexpr std::size_t vectors = Phases == 2 ? 1 : 2 * perChannel;
    const auto laneOf = [] (std::size_t v, int lane)
    {
        return Phases == 2 ? std::pair { lane / 2, lane % 2 } : std::pair { (int) v / perChannel, ((int) v % perChannel) * 4 + lane };
    };
    Float4 lagLanes[vectors], smoothLanes[vectors];

    for (std::size_t v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto [ch, p] = laneOf (v, lane);
            lagLanes[v][lane] = lag[p][ch];
            smoothLanes[v][lane] = smooth[p][ch];
        }

    float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; i += Phases)
    {
        if constexpr (Phases == 2)
        {
            // A mono block's right lanes run on a copy of the left and are not kept.
            const Float4 y = curve.smoothen (loadPairs (channels[0] + i, right + i), lagLanes[0], smoothLanes[0]) * curve.scale;
            if (numChannels > 1)
            {
                storePairs (y, channels[0] + i, right + i);
            }
            else
            {
                channels[0][i] = y[0];
                channels[0][i + 1] = y[1];
            }
        }
        else
        {
            // Both channels are read before either is written: a mono block's right is its left.
            Float4 y[vectors];

            for (std::size_t v = 0; v < vectors; ++v)
            {
                Float4 in;
                std::memcpy (&in, (v < (std::size_t) perChannel ? channels[0] : right) + i + 4 * (v % perChannel), sizeof (Float4));
                y[v] = curve.smoothen (in, lagLanes[v], smoothLanes[v]) * curve.scale;
            }

            for (std::size_t v = vectors; v-- > 0;)
                std::memcpy ((v < (std::size_t) perChannel ? channels[0] : right) + i + 4 * (v % perChannel), &y[v], sizeof (Float4));
        }
    }

    for (std::size_t v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto [ch, p] = laneOf (v, lane);

            if (ch < numChannels)
            {
                lag[p][ch] = lagLanes[v][lane];
                smooth[p][ch] = smoothLanes[v][lane];
            }
        }
}

KESTRIN_VECTOR_CLONES void TapeKernel::ramp (const float* const* constants, bool averages, const float* const* x,
                                             float* const* out, int numChannels, int from, int to, const KernelScratch&) noexcept
{
    // `x` holds the sample before at [s] and the sample at [s + 1]; the averaging qualities
    // take the mean over the step between the two.
    const RampRows<Curves::numVarying<Entry>> k (constants);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* __restrict in = x[ch];
        float* __restrict o = out[ch];

        if (averages)
            for (int s = from; s < to; ++s)
            {
                const auto c = Curves::fromRows<Curve> (k, s);
                o[s] = 0.5f * (c.shape (in[s]) + c.shape (in[s + 1]));
            }
        else
            for (int s = from; s < to; ++s)
                o[s] = Curves::fromRows<Curve> (k, s).shape (in[s + 1]);
    }

    // Whole steps of the rate ratio keep each phase's smoothers in registers; a stretch that
    // starts or ends between two (beside a resting drive) takes them from memory.
    if (from % phases != 0 || to % phases != 0)
        smoothenRampPhases<0> (k, out, numChannels, from, to);
    else if (phases == 1)
        smoothenRampPhases<1> (k, out, numChannels, from, to);
    else if (phases == 2)
        smoothenRampPhases<2> (k, out, numChannels, from, to);
    else if (phases == 4)
        smoothenRampPhases<4> (k, out, numChannels, from, to);
    else if (phases == 8)
        smoothenRampPhases<8> (k, out, numChannels, from, to);
    else
        smoothenRampPhases<16> (k, out, numChannels, from, to);
}

template <int Phases>
void TapeKernel::smoothenRampPhases (RampRows<Curves::numVarying<Entry>> k, float* const* channels, int numChannels, int from,
                                     int to) noexcept
{
    // The two channels side by side in lanes, a state per phase. Phases 0: any stretch, the
    // phase looked up per sample.
    constexpr auto numStates = (size_t) (Phases > 0 ? Phases : maxPhases);
    const int numPhases = Phases > 0 ? Phases : phases;
    Float4 lagLanes[numStates], smoothLanes[numStates];

    for (int p = 0; p < numPhases; ++p)
    {
        lagLanes[p] = loadState (lag[p]);
        smoothLanes[p] = loadState (smooth[p]);
    }

    const float* right = channels[numChannels - 1];
    const auto step = [&] (int s, int p)
    {
        const auto c = Curves::fromRows<Curve> (k, s);
        storeFrame (c.smoothen (loadFrame (channels[0], right, s), lagLanes[p], smoothLanes[p]) * c.scale, channels, numChannels,
                    s);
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
        storeState (lagLanes[p], lag[p], numChannels);
        storeState (smoothLanes[p], smooth[p], numChannels);
    }
}
} // namespace Kestrin
