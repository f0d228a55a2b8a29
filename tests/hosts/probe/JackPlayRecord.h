#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace HostProbe
{
struct PlayRecordRequest
{
    juce::AudioBuffer<float> signal; // one channel per port pair
    double sampleRate = 0.0;
    juce::StringArray playTo;     // ports that receive the signal, one per channel
    juce::StringArray recordFrom; // ports whose output is recorded, one per channel
    double leadInSeconds = 0.25;  // silence before the signal, after every connection is made
    double tailSeconds = 0.25;    // silence after it, so the host's latency is captured too
    double timeoutSeconds = 60.0;
    juce::String clientName = "kestrin_probe";
};

struct PlayRecordResult
{
    std::optional<juce::AudioBuffer<float>> recording; // frame 0 is the frame the signal started on
    juce::String error;
    int periodFrames = 0;
    int xruns = 0;
};

// Plays a signal into a running JACK graph and records what comes back, in the same
// process cycles, so the recording lines up with the signal to the frame.
PlayRecordResult playAndRecord (const PlayRecordRequest& request);
} // namespace HostProbe
