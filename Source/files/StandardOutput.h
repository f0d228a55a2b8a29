#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin::StandardOutput
{
// Writes to standard output at once, so that a failure (a full disk, a closed descriptor) is
// seen where it happens; the first one is kept.
void print (const juce::String& text);

// How a tool ends: with `status`, or, when writing to standard output failed, with 1 (or
// `status`, if that already says something failed) and the reason on standard error, as the
// core utilities do: "kestrin-render: standard output: cannot be written: no space left on the device".
int finish (const juce::String& program, int status);
} // namespace Kestrin::StandardOutput
