#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace HostProbe
{
struct Alignment
{
    int lag = 0;                // actual[n + lag] lines up with expected[n]
    float maxDifference = 0.0f; // largest absolute sample difference at that lag
    float rmsDifference = 0.0f;
    int comparedFrames = 0;
};

// Finds the lag in [0, maxLag] at which `actual` matches `expected` best, judged by the
// largest sample difference over the frames both cover.
Alignment findBestAlignment (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, int maxLag);
} // namespace HostProbe
