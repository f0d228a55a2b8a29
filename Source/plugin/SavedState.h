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
} // namespace Kestrin::SavedState
