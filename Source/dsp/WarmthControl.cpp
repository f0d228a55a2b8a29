/*
 * Turns the warmth percentage into a 0-to-1 target and ramps it sample by sample, publishing each
 * block's values; prepare must come before advance, whose buffer it sizes.
 */
#include "WarmthControl.h"

#include "WarmthDesign.h"

namespace Kestrin
{
void WarmthControl::prepare (double sampleRate, int maxBlockSize)
{
    smoothed.reset (sampleRate, Warmth::rampSeconds);
    values.allocate ((size_t) juce::jmax (1, maxBlockSize), true);
    block = { smoothed.getCurrentValue(), nullptr, smoothed.getCurrentValue() };
}

void WarmthControl::jumpToTarget() noexcept
{
    // Current and target become equal, and the block holds the target at both ends with no
    // per-sample values.
    smoothed.setCurrentAndTargetValue (smoothed.getTargetValue());
    block = { smoothed.getTargetValue(), nullptr, smoothed.getTargetValue() };
}

void WarmthControl::setWarmth (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    smoothed.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void WarmthControl::advance (int numSamples) noexcept
{
    // `resting` holds the block's last value, moving or not.
    const float before = block.resting;

    if (! smoothed.isSmoothing())
    {
        block = { before, nullptr, smoothed.getNextValue() };
        return;
    }

    // numSamples must run from 1 to the prepared maxBlockSize: values holds that many, and the
    // last is read at numSamples - 1.
    for (int i = 0; i < numSamples; ++i)
        values[i] = smoothed.getNextValue();

    block = { before, values.get(), values[numSamples - 1] };
}
} // namespace Kestrin
