#include "CommandLineTool.h"

#include "files/StandardOutput.h"
#include "files/TemporaryFiles.h"

#include <juce_events/juce_events.h>

namespace Kestrin
{
int runCommandLineTool (const char* program, int argc, char* argv[], int (*run) (const juce::StringArray& arguments))
{
    // Before anything starts a thread, so that every thread inherits the blocked signals.
    TemporaryFiles::removeOnTerminationSignals();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    return StandardOutput::finish (program, run (arguments));
}
} // namespace Kestrin
