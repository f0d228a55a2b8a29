#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace HostProbe
{
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads any WAV the renderer or the JACK recorder writes; empty on failure.
std::optional<Audio> readWav (const juce::File& file);

// Writes 32-bit float so nothing is clipped or quantised between the hosts being compared.
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);
} // namespace HostProbe
