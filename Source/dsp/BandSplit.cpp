#include "BandSplit.h"

#include "FilterDesign.h"

namespace Kestrin
{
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
    // The low-pass and the high-pass after it side by side, the high-pass a frame behind.
    using namespace FloatLanes;
    const bool fading = share.isSmoothing();
    const float restingShare = share.getTargetValue();
    float shares[seriesLag] {}; // by frame modulo the lag, from the low-pass's step to the high-pass's

    const auto input = [&] (int i) { return __builtin_convertvector (loadFrame (dry[0], dry[1], i), Double4); };

    const auto between = [&] (Double4 lowWide, int i)
    {
        const float s = shares[i % seriesLag] = fading ? share.getNextValue() : restingShare;
        const Float4 subBand = s * __builtin_convertvector (lowWide, Float4);

        for (int ch = 0; ch < 2; ++ch)
            sub[ch][i] = subBand[ch];

        return input (i) - lowWide;
    };

    const auto output = [&] (Double4 high, int i)
    {
        const Float4 x = loadFrame (dry[0], dry[1], i);
        const Float4 highBand = __builtin_convertvector (high, Float4);
        const float s = shares[i % seriesLag];
        const Float4 saturated = s == 1.0f ? highBand : (s == 0.0f ? x : x + s * (highBand - x));

        for (int ch = 0; ch < 2; ++ch)
            toSaturate[ch][i] = saturated[ch];
    };

    runInSeries (lowpass, highpass, numChannels, numSamples, input, between, output);
}
} // namespace Kestrin
