#pragma once

#include "ParameterValues.h"

namespace Kestrin
{
// A named, complete setting of the nine parameters.
struct Preset
{
    juce::String name;
    juce::String category; // a factory category, or userCategory
    juce::String intent;   // one line: what the preset is for
    ParameterValues values = defaultValues();
};

inline const juce::String userCategory { "User" };

// A preset as it reads in a file of its own: <KestrinPreset name=".." ...> with nine PARAM children.
std::unique_ptr<juce::XmlElement> presetToXml (const Preset& preset);

// A preset from such an element, or the problem ("not a Kestrin preset", "misses a parameter"...).
struct PresetReading
{
    std::optional<Preset> preset;
    juce::String problem;
};

PresetReading presetFromXml (const juce::XmlElement& element);

// Reads a preset file with the saved state's safety: size, encoding and XML checked before
// parsing, and a preset only when every parameter is there.
PresetReading readPresetFile (const juce::File& file);

// A name a user may give a preset: not empty, one line, not too long; "" or the problem.
juce::String problemWithPresetName (const juce::String& name);
} // namespace Kestrin
