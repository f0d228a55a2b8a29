#include "BandSplit.h"

#include "Easing.h"
#include "FilterDesign.h"

namespace Kestrin
{
namespace
{
// The share of the split at each frame: while it fades, the smoother's value along the eased
// course, kept until the high-pass reaches that frame; at rest a constant, so that the loop has
// no arithmetic for it.
struct FadingShare
{
    juce::SmoothedValue<float>& share;
    float shares[seriesLag] {}; // by frame modulo the lag, from the low-pass's step to the high-pass's

    float next (int i) noexcept { return shares[i % seriesLag] = easeInAndOut (share.getNextValue()); }
    float at (int i) const noexcept { return shares[i % seriesLag]; }
};

template <int Value>
struct RestingShare
{
    static constexpr float next (int) noexcept { return (float) Value; }
    static constexpr float at (int) noexcept { return (float) Value; }
};

template <typename Share>
[[gnu::always_inline]] inline void split (BiquadPair& lowpass, BiquadPair& highpass, Share shareOf, const float* const* dry,
                                          float* const* sub, float* const* toSaturate, int numChannels, int numSamples) noexcept
{
    // The low-pass and the high-pass after it side by side, the high-pass a few frames behind.
    using namespace FloatLanes;
    const auto input = [&] (int i) { return __builtin_convertvector(loadFrame (dry[0], dry[1], i), Double4); };

    const auto between = [&] (Double4 lowWide, Double4 x, int i)
    {
        const float s = shareOf.next (i);
        const Float4 subBand = s * __builtin_convertvector(lowWide, Float4);

        for (int ch = 0; ch < 2; ++ch)
            sub[ch][i] = subBand[ch];

        return x - lowWide;
    };

    const auto output = [&] (Double4 high, int i)
    {
        const Float4 x = loadFrame (dry[0], dry[1], i);
        const Float4 highBand = __builtin_convertvector(high, Float4);
        const float s = shareOf.at (i);
        const Float4 saturated = s == 1.0f ? highBand : (s == 0.0f ? x : x + s * (highBand - x));

        for (int ch = 0; ch < 2; ++ch)
            toSaturate[ch][i] = saturated[ch];
    };

    runInSeries (lowpass, highpass, numChannels, numSamples, input, between, output);
}
} // namespace

void BandSplit::prepare (double sampleRate)
{
    using namespace FilterDesign;
    lowpass.design (Make::makeLowPass (sampleRate, limitCorner (80.0, sampleRate), 0.5));
    highpass.design (Make::makeHighPass (sampleRate, limitCorner (5.0, sampleRate), butterworthQ));
    share.reset (sampleRate, 0.008);
}

void BandSplit::reset() noexcept
{
    lowpass.reset();
    highpass.reset();
    jumpToTarget();
}

void BandSplit::setProtection (bool enabled) noexcept
{
    if (enabled == protecting)
        return;

    protecting = enabled;
    share.setTargetValue (enabled ? 1.0f : 0.0f);
}

KESTRIN_VECTOR_CLONES void BandSplit::process (const float* const* dry, float* const* sub, float* const* toSaturate,
                                               int numChannels, int numSamples) noexcept
{
    if (share.isSmoothing())
        split (lowpass, highpass, FadingShare { share }, dry, sub, toSaturate, numChannels, numSamples);
    else if (share.getTargetValue() == 1.0f)
        split (lowpass, highpass, RestingShare<1> {}, dry, sub, toSaturate, numChannels, numSamples);
    else
        split (lowpass, highpass, RestingShare<0> {}, dry, sub, toSaturate, numChannels, numSamples);
}
} // namespace Kestrin
