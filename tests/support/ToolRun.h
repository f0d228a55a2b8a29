#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace KestrinTest
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

// Runs one of the command-line tools to completion (bounded wait) and collects what it printed;
// a tool still running after `timeoutMs` is ended and reports exit code -1.
inline ToolRun runTool (const char* path, const juce::StringArray& arguments, int timeoutMs = 120000)
{
    juce::StringArray command { path };
    command.addArray (arguments);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // Reading blocks until the tool closes its output, so a watchdog ends a tool that hangs.
    juce::WaitableEvent finished;
    std::atomic<bool> timedOut { false };
    std::thread watchdog (
        [&]
        {
        if (! finished.wait (timeoutMs))
        {
            timedOut = true;
            process.kill();
        }
    });

    ToolRun run;
    run.output = process.readAllProcessOutput();
    finished.signal();
    watchdog.join();

    // Debug builds of the framework announce themselves on start; that line is not the tool's.
    if (run.output.startsWith ("JUCE v"))
        run.output = run.output.fromFirstOccurrenceOf ("\n", false, false);

    run.exitCode = ! timedOut && process.waitForProcessToFinish (timeoutMs) ? (int) process.getExitCode() : -1;
    return run;
}

// Runs a tool with its standard output on /dev/full, where every write fails for want of space;
// what it prints on standard error is collected.
inline ToolRun runToolIntoFullDevice (const char* path, const juce::StringArray& arguments)
{
    juce::StringArray command { "-c", "exec \"$0\" \"$@\" > /dev/full", path };
    command.addArray (arguments);
    return runTool ("/bin/sh", command);
}

// Runs a tool as a user without privileges, for whom permissions hold: as root through setpriv
// as "nobody", as anyone else directly.
inline ToolRun runToolUnprivileged (const char* path, const juce::StringArray& arguments)
{
    if (::geteuid() != 0)
        return runTool (path, arguments);

    juce::StringArray command { "--reuid=65534", "--regid=65534", "--clear-groups", path };
    command.addArray (arguments);
    return runTool ("/usr/bin/setpriv", command);
}
} // namespace KestrinTest
