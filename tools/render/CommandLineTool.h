#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// How our command-line tools start and end, around `run`: their temporary files removed on the
// termination signals, the framework set up, the arguments read as UTF-8, and a failed write to
// standard output turned into an error (see StandardOutput::finish).
int runCommandLineTool (const char* program, int argc, char* argv[], int (*run) (const juce::StringArray& arguments));
} // namespace Kestrin
