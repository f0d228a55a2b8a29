#pragma once

#include "CommandHelp.h"
#include "ParameterOptions.h"
#include "files/FileRenderer.h"

namespace Kestrin
{
// The options that choose the sound, read alike by every tool: each parameter as "--name VALUE"
// or "--name=VALUE", and "--state FILE" or "--preset NAME" to start from a saved state or a
// factory or user preset that the others override.

// Whether `name` ("--drive") is one of these options.
bool isSettingOption (const juce::String& name);

// Takes one option's value; "" or the usage error. A state file is only named here: loadStateFile
// reads it once the whole command line is known to be usable. A preset is found at once.
juce::String takeSettingOption (const juce::String& name, const juce::String& value,
                                juce::AudioProcessorValueTreeState& parameters, RenderSettings& settings, juce::File& stateFile);

// Reads a saved state into the settings; "" or "<path>: <problem>". Values the state gives out of
// range are clamped and those that are not numbers left at their defaults, as a host's restore
// does; each adds a line to `warnings` ("<path>: drive: 500 is out of range (0 to 100); using 100.0 %").
juce::String loadStateFile (const juce::File& file, RenderSettings& settings, KestrinAudioProcessor& checker,
                            juce::StringArray& warnings);

// Every preset by category, each with its intent; then the user presets and the folder they
// are in. Files that were skipped are added to `skipped`, one line each.
juce::String presetListText (juce::StringArray& skipped);

// These options for a tool's help, with their ranges and defaults, as a section titled `title`.
OptionSection settingOptionsHelp (const juce::String& title, juce::AudioProcessorValueTreeState& parameters);
} // namespace Kestrin
