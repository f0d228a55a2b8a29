/*
 * Reads a file whole through POSIX calls and fills a `SmallFileReading` with either the bytes or a
 * short lower-case reason. The file is opened without blocking and checked with `fstat` on that
 * same descriptor, so only a regular file is read. A file is refused first by its reported size,
 * then by counting what is actually read, up to one byte past the limit. `Descriptor` closes the
 * file on every return path.
 */
#include "SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrin
{
namespace
{
juce::String describeOpenError (int error)
{
    switch (error)
    {
        case ENOENT: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case ELOOP: return "is a loop of symbolic links";
        case ENOTDIR: return "a part of the path is not a folder";
        default: break;
    }

    // Any other error falls back to the system's own text, lower-cased to match the cases above.
    return juce::String (std::strerror (error)).toLowerCase();
}

// Closes the descriptor however the reading ends.
struct Descriptor
{
    explicit Descriptor (int d) : value (d) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close (value);
    }

    // Stays negative after a failed open, and is then not closed.
    const int value;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};
} // namespace

SmallFileReading readSmallFile (const juce::File& file, size_t maxBytes)
{
    SmallFileReading reading;

    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    const Descriptor descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (descriptor.value < 0)
    {
        reading.problem = describeOpenError (errno);
        return reading;
    }

    struct stat info
    {
    };

    if (::fstat (descriptor.value, &info) != 0)
    {
        reading.problem = describeOpenError (errno);
        return reading;
    }

    if (S_ISDIR (info.st_mode))
    {
        reading.problem = "is a folder, not a file";
        return reading;
    }

    if (! S_ISREG (info.st_mode))
    {
        reading.problem = "is not a regular file (a device, pipe or socket)";
        return reading;
    }

    // Clears any partial data before returning a copy of `reading`. `tooLarge` lets callers tell
    // this refusal from other problems.
    const auto refuseAsTooLarge = [&] (juce::int64 size)
    {
        reading.data.reset();
        reading.tooLarge = true;
        reading.problem = "is too large (" + juce::File::descriptionOfSizeInBytes (size) + ")";
        return reading;
    };

    // With `maxBytes` at 1 MB, a file reported as 2 MB is refused before a single byte is read.
    if (info.st_size > (off_t) maxBytes)
        return refuseAsTooLarge ((juce::int64) info.st_size);

    // One byte more than allowed tells a file that grew past the limit since it was looked at.
    reading.data.setSize (maxBytes + 1);
    size_t done = 0;

    while (done < maxBytes + 1)
    {
        const auto count = ::read (descriptor.value, static_cast<char*> (reading.data.getData()) + done, maxBytes + 1 - done);

        // A read cut short by a signal is tried again.
        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
        {
            reading.data.reset();
            reading.problem = "cannot be read (" + describeOpenError (errno) + ")";
            return reading;
        }

        // End of file: what was read so far is the whole file.
        if (count == 0)
            break;

        done += (size_t) count;
    }

    // `done` can exceed `maxBytes` only by reaching `maxBytes + 1`, which means the file grew
    // after `fstat`.
    if (done > maxBytes)
        return refuseAsTooLarge ((juce::int64) done);

    // Trims the buffer from `maxBytes + 1` down to the bytes actually read.
    reading.data.setSize (done);
    return reading;
}
} // namespace Kestrin
