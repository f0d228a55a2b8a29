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
    const char* panelWord = nullptr; // the panel's name for it, where that differs: "sub-guard"

    juce::StringArray spellings() const; // "--sub-protection", "--sub-guard"
};

const std::vector<ParameterOption>& getParameterOptions();

// The option spelled `name` (what follows its "--", the panel's word too), or nullptr.
const ParameterOption* findParameterOption (const juce::String& name);

// The parameter an option sets.
juce::RangedAudioParameter& parameterFor (const ParameterOption& option, juce::AudioProcessorValueTreeState& parameters);

struct ParsedValue
{
    std::optional<float> plainValue;
    juce::String error;
};

// Reads a value as hosts take it typed into their fields ("62.5", "50%", "-3 dB", "1.2k"), a
// character by its name or the start of it ("tube", "trans") and a switch as "on" or "off", as
// a plain value of the parameter; or says why not.
ParsedValue parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

// "0 to 100 %, default 0" and the like, for help texts and error messages.
juce::String describeRange (const juce::RangedAudioParameter& parameter);
juce::String describeDefault (const juce::RangedAudioParameter& parameter);
} // namespace Kestrin
