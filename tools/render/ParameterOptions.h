#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Kestrin
{
// Command-line spelling of each parameter. Ranges, units and defaults are read
// from the parameters themselves, so the tool and the plug-in cannot disagree.
struct ParameterOption
{
    const char* option;
    const char* parameterID;
};

const std::vector<ParameterOption>& getParameterOptions();

// The option spelled `name` (what follows its "--"), or nullptr.
const ParameterOption* findParameterOption (const juce::String& name);

// The parameter an option sets.
juce::RangedAudioParameter& parameterFor (const ParameterOption& option, juce::AudioProcessorValueTreeState& parameters);

struct ParameterValue
{
    juce::String parameterID;
    float plainValue = 0.0f;
};

struct ParsedValue
{
    std::optional<float> plainValue;
    juce::String error;
};

// Reads "62.5", "tube" or "on" as a plain value of the parameter, or says why not.
ParsedValue parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

// "0 to 100 %, default 0" and the like, for help texts and error messages.
juce::String describeRange (const juce::RangedAudioParameter& parameter);
juce::String describeDefault (const juce::RangedAudioParameter& parameter);

void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue);
} // namespace Kestrin
