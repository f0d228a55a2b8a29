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
    using namespace FloatLanes;
    BiquadLanes low (lowpass, nullptr, numChannels), high (highpass, nullptr, numChannels);
    const bool fading = share.isSmoothing();
    const float restingShare = share.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 x = loadFrame (dry[0], dry[1], i);
        const Double4 wide = __builtin_convertvector (x, Double4), lowWide = low.process (wide);
        const Float4 lowBand = __builtin_convertvector (lowWide, Float4);
        const Float4 highBand = __builtin_convertvector (high.process (wide - lowWide), Float4);
        const float s = fading ? share.getNextValue() : restingShare;
        const Float4 saturated = s == 1.0f ? highBand : (s == 0.0f ? x : x + s * (highBand - x));
        const Float4 subBand = s * lowBand;

        for (int ch = 0; ch < 2; ++ch)
        {
            sub[ch][i] = subBand[ch];
            toSaturate[ch][i] = saturated[ch];
        }
    }
}
} // namespace Kestrin
