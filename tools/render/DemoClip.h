#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// A short stereo groove (bass line, drum hits and a chord) that shows how each
// character treats lows, transients and sustained harmonics. Deterministic.
juce::AudioBuffer<float> makeDemoClip (double sampleRate, double seconds = 8.0);
} // namespace Kestrin
