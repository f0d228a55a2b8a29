#pragma once

#include "files/AudioFileWriting.h"
#include "CommandHelp.h"
#include "files/FileRenderer.h"

namespace Kestrin
{
// Everything one run of kestrin-render was asked to do.
struct RenderRequest
{
    juce::Array<juce::File> inputs;
    juce::File output;       // single-file mode
    juce::File outputFolder; // batch mode (-o)
    RenderSettings settings;
    juce::File stateFile, saveStateFile, plotFile, characterPlotFile, demoClipFile;
    int jobs = 0; // 0: one per core
    bool quiet = false, force = false, help = false, version = false, listPresets = false;
};

// Each job is a thread and a processor of its own.
constexpr int maxJobs = 256;

struct ParsedCommandLine
{
    RenderRequest request;
    juce::String usageError; // empty when the command line is usable
};

// Parses and checks the command line; the parameters supply their ranges.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, juce::AudioProcessorValueTreeState& parameters);

// Every option the renderer takes; the parser, --help, the manual page and the shell completion
// are all made from it.
CommandHelp renderCommandHelp (juce::AudioProcessorValueTreeState& parameters);

juce::String helpText (juce::AudioProcessorValueTreeState& parameters);
} // namespace Kestrin
