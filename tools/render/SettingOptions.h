#pragma once

#include "CommandHelp.h"
#include "FileRenderer.h"

namespace Kestrin
{
// The options that choose the sound, read alike by every tool: each parameter as "--name VALUE"
// or "--name=VALUE", and "--state FILE" to start from a saved state that the others override.

// Whether `name` ("--drive") is one of these options.
bool isSettingOption (const juce::String& name);

// Takes one option's value; "" or the usage error. A state file is only named here: loadStateFile
// reads it once the whole command line is known to be usable.
juce::String takeSettingOption (const juce::String& name, const juce::String& value,
                                juce::AudioProcessorValueTreeState& parameters, RenderSettings& settings,
                                juce::File& stateFile);

// Reads a saved state into the settings; "" or "<path>: <problem>".
juce::String loadStateFile (const juce::File& file, RenderSettings& settings, KestrinAudioProcessor& checker);

// These options for a tool's help, with their ranges and defaults, as a section titled `title`.
OptionSection settingOptionsHelp (const juce::String& title, juce::AudioProcessorValueTreeState& parameters);
} // namespace Kestrin
