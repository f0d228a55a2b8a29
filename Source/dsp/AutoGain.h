#pragma once

#include "CharacterFade.h"
#include "ControlValues.h"
#include "SaturationType.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// Auto Gain: a gain on the wet signal (the saturated band and the sub band, before the mix)
// that keeps the output's loudness near the input's as drive, warmth and character change, so
// that louder never passes for better. It depends on the settings alone, never on the signal:
// it cannot pump, and renders repeat to the bit. The gain for each setting was measured once,
// on pink noise at -18 dBFS RMS and on the demo clip (kestrin-auto-gain), and is read from a
// table, between whose points it is interpolated. It follows the drive and the warmth sample by
// sample as they move, crossfades with the character, and fades over 20 ms when switched.
class AutoGain
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void jumpToTarget() noexcept { onShare.setCurrentAndTargetValue (onShare.getTargetValue()); }

    void setEnabled (bool enabled) { onShare.setTargetValue (enabled ? 1.0f : 0.0f); }
    bool isEnabled() const noexcept { return onShare.getTargetValue() > 0.5f; }

    // The gain over the next block (1 while off), from the drive and warmth (0 to 1) over it,
    // and the characters in the shares the saturation stage hears them in.
    ControlBlock process (int numSamples, const ControlBlock& drive, const ControlBlock& warmth,
                          const CharacterFade& character) noexcept;

    // The linear gain for one setting, drive and warmth from 0 to 1; 1 for an unknown character.
    static float compensation (SaturationType type, float drive, float warmth) noexcept;

private:
    juce::SmoothedValue<float> onShare { 0.0f }; // 1 when on
    juce::HeapBlock<float> gains;
};
} // namespace Kestrin
