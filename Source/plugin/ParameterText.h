#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A parameter's value as text with its unit, one way for the panel and for hosts, and back.
namespace Kestrin::ParameterText
{
// "62.5 %", "+3.0 dB", "86 Hz", "1.20 kHz"; one decimal otherwise.
juce::String format (double value, const juce::String& unit);

// What a user types into a host's field, with or without the unit: "62.5", "62.5 %", "-3 dB",
// "800 Hz", "1.2k", "1.2 kHz". Nothing for text that is not one finite number in that unit.
std::optional<float> parse (const juce::String& text, const juce::String& unit);
} // namespace Kestrin::ParameterText
