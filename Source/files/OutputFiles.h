#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <set>

namespace Kestrin
{
// The one rule for every file the tools write. A target may be written when its folder exists
// and lets us write, and the target is absent or, with `replaceExisting`, a regular file. It is
// never one of the command's inputs, compared by device and inode so that other spellings, symbolic
// links and hard links of an input count too, nor a target another output of the command has
// claimed. Folders, symbolic links, devices, pipes and sockets are never replaced.
//
// Every problem comes back as one line, "<path>: <problem>", naming the file or folder at fault.
class OutputRules
{
public:
    explicit OutputRules (bool replaceExisting);

    bool mayReplaceExisting() const noexcept { return replaceExisting; }

    // A file the command reads. Call before claiming outputs.
    void addInput (const juce::File& file);

    // A folder the command will make (with any missing above it) before it writes there, if it
    // does not exist. Until it is made, targets in it are checked where it will be made.
    void planFolder (const juce::File& folder);

    // Makes the planned folders, adding each one made to `made`; "" or why one could not be.
    juce::String makePlannedFolders (juce::StringArray& made);

    // Checks a target and reserves it for this command; "" when it may be written.
    juce::String claim (const juce::File& target);

    // Checks a target as it is now (claims aside); "" when it may be written.
    juce::String problemWith (const juce::File& target) const;

    // Writes a whole file through a PendingFile; "" once it is in place.
    juce::String writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeTo) const;

private:
    using Identity = std::pair<juce::uint64, juce::uint64>; // device, inode

    juce::String problemWithFolder (const juce::File& folder) const;

    bool replaceExisting;
    std::set<Identity> inputs, claimedFiles;
    std::set<juce::String> claimedPaths, plannedFolders;
};

// A stream into a file that writes every byte it is given or keeps the reason it could not. The
// framework's file stream takes a short write (what a full disk gives first) as a failure
// without a reason; this one writes on until the system says why.
class CheckedFileStream final : public juce::OutputStream
{
public:
    // Opens an existing file for writing from its start.
    explicit CheckedFileStream (const juce::File& file);
    ~CheckedFileStream() override;

    bool openedOk() const noexcept { return descriptor >= 0; }

    // The errno of the first failure, or 0.
    int getError() const noexcept { return error; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);

    int descriptor = -1;
    int error = 0;
    juce::int64 position = 0;
    juce::MemoryBlock buffer { 1 << 16 };
    size_t buffered = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
};

// A file that appears whole or not at all: it is written to a hidden temporary file beside its
// target and renamed over it by commit(). Until then the target is untouched; the temporary file
// goes with this object, or with the process when a termination signal ends it.
class PendingFile
{
public:
    PendingFile (const OutputRules& rules, const juce::File& target);
    ~PendingFile();

    // "" once the temporary file exists, else why it could not be made.
    const juce::String& getProblem() const noexcept { return problem; }

    // A stream into the temporary file, or nullptr when there is none.
    std::unique_ptr<CheckedFileStream> createOutputStream() const;

    // Checks the target again and renames the temporary file over it; "" once it is in place.
    juce::String commit();

private:
    const OutputRules& rules;
    juce::File target, temporary;
    juce::String problem;
    bool committed = false;
};

// Why a file cannot be read ("no such file", "is a folder, not a file", "permission denied"), or "".
juce::String problemReading (const juce::File& file);

// The reason for an errno as a user reads it: "permission denied", "no space left on the device".
juce::String describeSystemError (int error);

// "<path>: cannot be written: <reason>" for a stream that failed.
juce::String describeWriteFailure (const juce::File& target, const CheckedFileStream& stream);

// A PNG image through OutputRules::writeWholeFile; "" once it is in place.
juce::String writePngFile (const OutputRules& rules, const juce::Image& image, const juce::File& target);
} // namespace Kestrin
