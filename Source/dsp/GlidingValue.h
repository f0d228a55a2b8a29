#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// How long the mean that rounds off a glide's corners takes.
inline constexpr double glideRoundingSeconds = 0.005;

// A control that moves to each new target along a straight line, as juce::SmoothedValue does,
// and then through the mean of its last few milliseconds, which rounds off the line's corners: a
// straight ramp's corners ring above 4 kHz at -75 to -100 dBFS on a loud bass note (a preset
// change rang 8 dB above what either preset makes there), rounded ones 35 dB lower. It never
// overshoots, a new target mid-way bends the course without a corner, and at rest it is its
// target exactly. Allocates only in reset.
class GlidingValue
{
public:
    explicit GlidingValue (float initial = 0.0f) : ramp (initial), current (initial)
    {
        recent.allocate (1, true);
        recent[0] = initial;
        sum = initial;
    }

    GlidingValue (const GlidingValue&) = delete;
    GlidingValue& operator= (const GlidingValue&) = delete;

    // The whole glide takes `seconds`: the line all but `roundingSeconds`, the mean those.
    void reset (double sampleRate, double seconds, double roundingSeconds = glideRoundingSeconds)
    {
        length = juce::jmax (1, (int) std::lround (roundingSeconds * sampleRate));
        recent.allocate ((size_t) length, true);
        ramp.reset (sampleRate, juce::jmax (0.0, seconds - roundingSeconds));
        setCurrentAndTargetValue (ramp.getTargetValue());
    }

    void setTargetValue (float newTarget) noexcept
    {
        ramp.setTargetValue (newTarget);

        if (ramp.isSmoothing() || ramp.getCurrentValue() != current)
            settled = 0;
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        ramp.setCurrentAndTargetValue (value);

        for (int i = 0; i < length; ++i)
            recent[i] = value;

        sum = (double) value * length;
        settled = length;
        current = value;
    }

    float getTargetValue() const noexcept { return ramp.getTargetValue(); }
    float getCurrentValue() const noexcept { return current; }
    bool isSmoothing() const noexcept { return settled < length; }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return current;

        const float next = ramp.getNextValue();
        sum += (double) next - (double) recent[position];
        recent[position] = next;
        position = position + 1 < length ? position + 1 : 0;
        settled = ramp.isSmoothing() ? 0 : settled + 1;

        // Once the line has rested for the whole mean, every value in it is the target.
        current = settled >= length ? ramp.getTargetValue() : (float) (sum / length);
        return current;
    }

private:
    juce::SmoothedValue<float> ramp;
    juce::HeapBlock<float> recent; // the line's last `length` values, oldest at `position`
    int length = 1, position = 0, settled = 1;
    double sum = 0.0;
    float current = 0.0f;
};
} // namespace Kestrin
