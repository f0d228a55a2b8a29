#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own step of its message loop on Linux, as its plug-in wrappers use it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace KestrinTest
{
// Runs the message loop for a while, as a host or an app does between its calls into Kestrin.
inline void runMessages (int milliseconds)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
         juce::Time::getMillisecondCounter() < end;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message loop until `done` says so; false when `milliseconds` pass first.
inline bool runMessagesUntil (const std::function<bool()>& done, int milliseconds)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; ! done();)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// Handles every message waiting now, and returns.
inline void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace KestrinTest
