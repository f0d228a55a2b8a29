#pragma once

#include <juce_core/juce_core.h>

// What README.md says of every parameter that the parameter and panel tables already know, so
// that a test can hold the README to them and `kestrin-render --print-readme-tables` can print
// what to write after a change.
namespace Kestrin::ReadmeTables
{
// The first two cells of each row of "The controls": "| Drive | 0 to 100 % |", in the panel's
// reading order. The third cell, what the control does, is the README's own.
juce::StringArray controlRows();

// The LV2 port IDs in port order: "`drive`, `warmth`, ...".
juce::String portList();

// A choice parameter's values as the LV2 text numbers them: "(0 Tape, 1 Tube, 2 Transistor, 3 Diode)".
juce::String numberedChoices (int parameterIndex);

// The range cell of one parameter: "0 to 100 %", "-24 to +24 dB", "1 to 20 kHz", "Tape, Tube, ...", "on / off".
juce::String rangeOf (int parameterIndex);

// All of the above, as the hidden option prints them.
juce::String print();
} // namespace Kestrin::ReadmeTables
