#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace Kestrin
{
// Which parameters a setting speaks for: all of them, or those a preset or an A/B slot carries
// (the sound, without the session's switches such as bypass).
enum class SettingScope
{
    all,
    preset
};

inline bool isInScope (const Parameters::Spec& spec, SettingScope scope)
{
    return scope == SettingScope::all || spec.isInPresets();
}

// The table's defaults.
ParameterValues defaultValues();

// The parameters' current plain values.
ParameterValues captureValues (juce::AudioProcessorValueTreeState& parameters);

// Sets every parameter in scope whose value differs, each inside its own gesture, so hosts record it.
void applyValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValues& values,
                  SettingScope scope = SettingScope::all);

// Values as the settings files write them: one child with "id" and "value" each ("PARAM" in the
// saved state; another tag for copies that must not read as the state's own parameters).
void writeValues (const ParameterValues& values, juce::XmlElement& parent, const juce::String& tag = "PARAM",
                  SettingScope scope = SettingScope::all);

// What a settings file gave for the parameters. It reads what it finds: a parameter it lacks
// keeps the fallback's value, and an id this version does not know is ignored. A value that is
// given but not usable (not a finite number, out of range, given twice) is a problem: the
// parameter keeps the fallback's value, or the clamped value when only its range was wrong.
struct ValuesReading
{
    ParameterValues values {};
    std::array<bool, Parameters::table.size()> given {};
    juce::StringArray problems; // one each, e.g. "drive: 500 is out of range (0 to 100)"
};

ValuesReading readValues (const juce::XmlElement& parent, const juce::String& tag = "PARAM",
                          const ParameterValues& fallback = defaultValues());

// Whether two settings are the same within scope, to within half of each parameter's step:
// values that went through a host's normalised form and back still count as unchanged.
bool sameValues (const ParameterValues& a, const ParameterValues& b, SettingScope scope = SettingScope::all);

// Clamped to the range and snapped to the steps, as the parameter itself would hold it.
float legalValue (const Parameters::Spec& spec, float value);

// Index of a parameter ID in the table, or -1.
int indexOfParameter (const juce::String& id);
} // namespace Kestrin
