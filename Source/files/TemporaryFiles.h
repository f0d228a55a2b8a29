#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin::TemporaryFiles
{
// Blocks the termination signals (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1, USR2) in this thread
// and every thread started after it, and waits for them on a thread of its own, which removes
// the registered temporary files and ends the process with 128 + the signal's number. Signals
// the process was started to ignore (nohup) stay ignored. Call first thing in main. An app
// that quits cleanly on Ctrl-C (the framework's own handler) leaves INT to it.
enum class Interrupt
{
    caught,
    leftToTheApp
};

void removeOnTerminationSignals (Interrupt interrupt = Interrupt::caught);

// Creates `file` exclusively and registers it; 0, or the errno of the failure.
int create (const juce::File& file);

// Renames a registered file to `target` and forgets it; 0, or the errno of the failure (the
// file then stays registered). Without `replace` an existing target is never touched.
int moveTo (const juce::File& file, const juce::File& target, bool replace);

// Deletes a registered file and forgets it.
void discard (const juce::File& file);

// What the exit statuses from 128 up mean, for --help.
juce::String signalExitStatusText();
} // namespace Kestrin::TemporaryFiles
