#pragma once

#include "PresetManager.h"

#include <optional>

// The block hosts store: the parameter tree as XML in the framework's container, with the
// settings format's version, the A/B slots and the panel's size beside the parameters.
namespace Kestrin::SavedState
{
void write (juce::AudioProcessorValueTreeState& parameters, const PresetManager& presets, float panelScale,
            juce::MemoryBlock& destination);

struct Restored
{
    bool ours = false;               // false: the block was not ours, and nothing changed
    std::optional<float> panelScale; // the panel size it holds, if any that can be shown
};

// Installs the block's parameters. It gives a value for every parameter it names; a parameter
// it leaves out keeps its value, unless the block's version predates the parameter, which
// then takes its default (the sound that version had).
Restored restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters, PresetManager& presets);

// The same block for a wrapper that holds the values itself (LV2's ports): what it writes is what
// `restore` reads, and the reverse. The A/B slots travel as an element the wrapper keeps as it is.
struct Contents
{
    ParameterValues values {};
    std::unique_ptr<juce::XmlElement> slots; // null for a block without them
    std::optional<float> panelScale;
};

void write (const ParameterValues& values, const juce::XmlElement* slots, float panelScale, juce::MemoryBlock& destination);

// The block's contents, or nothing for a block that is not ours. A parameter it leaves out keeps
// its value in `current`, unless the block predates it (it then takes its default).
std::optional<Contents> read (const void* data, int sizeInBytes, const ParameterValues& current);
} // namespace Kestrin::SavedState
