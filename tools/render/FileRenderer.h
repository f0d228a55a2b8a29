#pragma once

#include "ParameterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

class KestrinAudioProcessor;

namespace Kestrin
{
struct RenderSettings
{
    juce::MemoryBlock state;                     // a saved state to start from, if not empty
    std::vector<ParameterValue> parameterValues; // applied over the state, in order
    int blockSize = 512;
};

struct RenderOutcome
{
    bool succeeded = false;
    juce::String error; // one line, names the file
    double durationSeconds = 0.0;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
};

// Puts the state, then the parameter values, into the processor's parameters.
void applySettings (KestrinAudioProcessor& processor, const RenderSettings& settings);

// Runs a file through KestrinAudioProcessor the way a host would and writes
// the result. The output appears only once it is complete.
RenderOutcome renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings);
} // namespace Kestrin
