#pragma once

#include "ControlValues.h"
#include "GlidingValue.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// The warmth control: its target and the 50 ms ramp to it, sample by sample, handed to the
// warmth stage of whichever quality plays and to Auto Gain.
class WarmthControl
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void jumpToTarget() noexcept;

    void setWarmth (float percent);
    float getTarget() const noexcept { return smoothed.getTargetValue(); }

    // Takes the next block's values (0 to 1) from the smoother, bypassed too.
    void advance (int numSamples) noexcept;
    // The warmth over the block that `advance` began.
    const ControlBlock& getValues() const noexcept { return block; }

private:
    GlidingValue smoothed { 0.0f };
    juce::HeapBlock<float> values;
    ControlBlock block;
};
} // namespace Kestrin
