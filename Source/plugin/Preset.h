#pragma once

#include "ParameterValues.h"

namespace Kestrin
{
// A named setting of the parameters that presets carry (the session's switches, such as bypass,
// stay as they are when one is loaded; their entries here hold defaults).
struct Preset
{
    juce::String name;
    juce::String category; // a factory category, or userCategory
    juce::String intent;   // one line: what the preset is for
    ParameterValues values = defaultValues();
};

inline const juce::String userCategory { "User" };

// The name the panel shows for the settings Kestrin starts with. It is no user preset's: one of
// that name would be taken for them.
inline const juce::String defaultSettingsName { "Default" };
bool isDefaultSettingsName (const juce::String& name);

// The settings Kestrin starts with, as the preset of that name.
Preset defaultSettingsPreset();

// A preset as it reads in a file of its own: <KestrinPreset version=".." name=".." ...> with a
// PARAM child for each parameter it carries.
std::unique_ptr<juce::XmlElement> presetToXml (const Preset& preset);

// A preset from such an element, or the problem ("not a Kestrin preset", "drive: 500 is out of
// range (0 to 100)"...). A parameter the element leaves out takes its default.
struct PresetReading
{
    std::optional<Preset> preset;
    juce::String problem;
};

PresetReading presetFromXml (const juce::XmlElement& element);

// Reads a preset file with the saved state's safety: size, encoding and XML checked before parsing.
PresetReading readPresetFile (const juce::File& file);

// A name a user may give a preset: not empty, one line, not too long; "" or the problem.
juce::String problemWithPresetName (const juce::String& name);
} // namespace Kestrin
