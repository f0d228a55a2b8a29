#pragma once

#include "BiquadPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// Sub protection: the content below about 80 Hz (a low-pass) goes around the warmth and the
// saturation and is added back at the mix; the rest, less its DC (a 5 Hz high-pass), is what
// gets saturated. Both filters always run, and switching fades over 8 ms, so it never clicks.
class BandSplit
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void jumpToTarget() noexcept { share.setCurrentAndTargetValue (share.getTargetValue()); }

    void setProtection (bool enabled) noexcept;
    bool isProtecting() const noexcept { return protecting; }

    // Splits two channels of `dry` (a mono block passes its channel twice) into the sub band
    // and the signal to saturate; both get two channels.
    void process (const float* const* dry, float* const* sub, float* const* toSaturate, int numChannels, int numSamples) noexcept;

private:
    BiquadPair lowpass, highpass;
    juce::SmoothedValue<float> share { 1.0f }; // of the split: 1 protects, 0 saturates everything
    bool protecting = true;
};
} // namespace Kestrin
