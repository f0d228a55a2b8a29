#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// A small file read whole (a preset, a saved state, a settings file), or why it was not.
struct SmallFileReading
{
    juce::MemoryBlock data;
    juce::String problem; // "" when read, else "no such file", "is too large (200 MB)" and the like
    bool tooLarge = false;
};

// Reads only a regular file: a pipe, device or socket is refused without waiting on it, since
// it could block forever or never end. At most `maxBytes` are read, counted as they are read,
// so that a file whose reported size is wrong (0 for a device, or one that grows) cannot make
// it read more.
SmallFileReading readSmallFile (const juce::File& file, size_t maxBytes);
} // namespace Kestrin
