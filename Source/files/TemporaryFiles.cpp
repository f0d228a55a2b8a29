/*
 * Keeps a registry of temporary file paths that a termination signal removes before the process
 * exits. create, moveTo and discard change a file and the registry together.
 * removeOnTerminationSignals blocks the chosen signals and leaves them to a detached thread, which
 * handles only the first one and never returns.
 */
#include "TemporaryFiles.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Kestrin::TemporaryFiles
{
namespace
{
// Creating, moving and removing happen under this lock, and the signal thread takes it for
// good before it removes anything, so no file can appear between its sweep and the exit.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& registeredPaths()
{
    static std::vector<std::string> paths;
    return paths;
}

void forget (const std::string& path)
{
    auto& paths = registeredPaths();
    paths.erase (std::remove (paths.begin(), paths.end(), path), paths.end());
}

sigset_t signalsToCatch (Interrupt interrupt)
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto signal : { SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2 })
    {
        if (signal == SIGINT && interrupt == Interrupt::leftToTheApp)
            continue;

        struct sigaction current
        {
        };

        // sigaction with a null new action only reads the current disposition; a signal whose
        // handler is SIG_IGN stays out of the set, so it is never waited for.
        if (sigaction (signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset (&set, signal);
    }

    return set;
}

[[noreturn]] void removeAllAndExit (int signal)
{
    registryLock().lock(); // never released: the process ends here

    // _exit skips atexit handlers and static destructors, which could otherwise run while other
    // threads are still working.
    for (const auto& path : registeredPaths())
        ::unlink (path.c_str());

    ::_exit (128 + signal);
}

int renameWithoutReplacing (const char* from, const char* to)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;

    // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported here; any other errno, such as
    // EEXIST for an existing target, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;

    // A file system without the flag: a hard link is just as unable to replace anything.
    if (::link (from, to) != 0)
        return errno;

    ::unlink (from);
    return 0;
}
} // namespace

void removeOnTerminationSignals (Interrupt interrupt)
{
    const auto signals = signalsToCatch (interrupt);
    // The mask is set in the calling thread before the waiter starts, so every thread started
    // later inherits it and these signals reach sigwait instead of their default action.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    std::thread (
        [signals]
        {
        int signal = 0;

        // sigwait is retried until it reports a signal.
        while (sigwait (&signals, &signal) != 0)
        {
        }

        removeAllAndExit (signal);
    }).detach();
}

int create (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    const auto path = file.getFullPathName().toStdString();
    // O_EXCL makes creation fail with EEXIST instead of reusing a file that is already there; only
    // the path is registered, so the descriptor is closed at once.
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

    if (descriptor < 0)
        return errno;

    ::close (descriptor);
    registeredPaths().push_back (path);
    return 0;
}

int moveTo (const juce::File& file, const juce::File& target, bool replace)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    const auto from = file.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    const auto error = replace ? (::rename (from.c_str(), to.c_str()) == 0 ? 0 : errno)
                               : renameWithoutReplacing (from.c_str(), to.c_str());

    // After a failed move the path stays registered, so a signal still removes the temporary file.
    if (error == 0)
        forget (from);

    return error;
}

void discard (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    const auto path = file.getFullPathName().toStdString();
    ::unlink (path.c_str());
    forget (path);
}

juce::String signalExitStatusText()
{
    return "128 + N when ended by signal N (129 hang-up, 130 Ctrl-C, 131 quit, 141 broken pipe, 143 terminated);\n"
           "no temporary file is left behind";
}
} // namespace Kestrin::TemporaryFiles
