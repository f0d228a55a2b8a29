#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace Kestrin
{
// The table's defaults.
ParameterValues defaultValues();

// The parameters' current plain values.
ParameterValues captureValues (juce::AudioProcessorValueTreeState& parameters);

// Sets every parameter whose value differs, each inside its own gesture, so hosts record it.
void applyValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValues& values);

// Values as the saved state writes them: one "PARAM" child with "id" and "value" each (or
// children of another tag, for copies that must not read as the state's own parameters).
void writeValues (const ParameterValues& values, juce::XmlElement& parent, const juce::String& tag = "PARAM");

// Reads what writeValues wrote; nothing unless all nine are present, once each, as finite
// numbers. Values are clamped and snapped to each parameter's range and steps.
std::optional<ParameterValues> readValues (const juce::XmlElement& parent, const juce::String& tag = "PARAM");

// Whether two settings are the same to within half of each parameter's step: values that went
// through a host's normalised form and back still count as unchanged.
bool sameValues (const ParameterValues& a, const ParameterValues& b);

// Clamped to the range and snapped to the steps, as the parameter itself would hold it.
float legalValue (const Parameters::Spec& spec, float value);

// Index of a parameter ID in the table, or -1.
int indexOfParameter (const juce::String& id);
} // namespace Kestrin
