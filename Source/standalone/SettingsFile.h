#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace Kestrin
{
// The app's settings, kept in one file in the framework's settings format (<PROPERTIES> of
// <VALUE name val>, so earlier files still load). It is read only when it is a regular file of a
// sensible size that parses as settings: anything else (a pipe, a folder, a damaged file) is
// renamed aside, never opened for reading, and the app starts on its defaults. Lists kept in a
// value are read no longer than they are kept. Saving is ours, a few seconds after a change and
// on destruction, so that a failure is seen. Each problem is said once, to `onProblem`; those
// found before it is set are given to it when it is.
class SettingsFile final : public juce::PropertySet,
                           private juce::Timer
{
public:
    explicit SettingsFile (const juce::File& file);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Writes the settings if they changed since they were last written; false when that failed.
    bool saveIfNeeded();

    void setProblemHandler (std::function<void (const juce::String&)> handler);

    // Far larger than any settings file of ours (a few kilobytes), small enough to read whole.
    static constexpr size_t maxFileSize = 32 << 20;

private:
    void load();
    void setAside (const juce::String& problem);
    void report (const juce::String& problem);
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    bool needsWriting = false;
    bool saveFailureSaid = false;
    juce::StringArray pendingProblems;
    std::function<void (const juce::String&)> onProblem;
};
} // namespace Kestrin
