#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace HostProbe
{
// A stereo programme with content across the spectrum and at several levels:
// a sweep with noise on the left, a pulsing chord with noise bursts on the right.
juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds);
} // namespace HostProbe
