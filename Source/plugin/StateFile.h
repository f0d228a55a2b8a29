#pragma once

#include <juce_core/juce_core.h>

class KestrinAudioProcessor;

namespace Kestrin
{
// A saved state read from a file and restored into a processor: the renderer's --state and the
// app's "Load a saved state..." read it alike and say the same.
struct StateFileReading
{
    juce::MemoryBlock data;     // the state as read, when it was restored
    juce::String error;         // "" when restored, else "<path>: <problem>"; the processor is then unchanged
    juce::StringArray warnings; // what the restore had to change, one line each
};

// Reads only a regular file of at most a megabyte (a state is a few kilobytes; a pipe is
// refused without waiting on it). Values out of range are clamped and those that are not
// numbers left at their defaults, as a host's restore does; each adds a warning
// ("<path>: drive: 500 is out of range (0 to 100); using 100.0 %").
StateFileReading restoreStateFile (const juce::File& file, KestrinAudioProcessor& processor);
} // namespace Kestrin
