#pragma once

#include "ParameterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Kestrin
{
struct RenderSettings
{
    std::vector<ParameterValue> parameterValues; // applied in order, later ones win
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

// Runs a file through KestrinAudioProcessor the way a host would and writes
// the result. The output appears only once it is complete.
RenderOutcome renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings);
} // namespace Kestrin
