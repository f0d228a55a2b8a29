/*
 * Checks and creates output files so that an output appears only when complete. OutputRules
 * records the inputs by device and inode, the folders to create and the targets already claimed,
 * and it judges each target against these. PendingFile makes a hidden temporary file beside the
 * target, which is written through CheckedFileStream, a buffered descriptor stream that keeps the
 * first errno. On commit the target is checked again, the temporary file takes over the replaced
 * file's access, and it is moved into place. Every problem comes back as one line naming the file,
 * and an empty string means success.
 */
#include "OutputFiles.h"

#include "TemporaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

namespace Kestrin
{
namespace
{
// Every message takes this form, "path: problem".
juce::String line (const juce::File& file, const juce::String& problem)
{
    return file.getFullPathName() + ": " + problem;
}

// The folder's real path with the name appended: one spelling for every way of naming a target.
juce::String resolvedPath (const juce::File& target)
{
    char resolved[PATH_MAX];

    // A parent folder that cannot be resolved, for example one not yet made, leaves the path as it
    // was given.
    if (::realpath (target.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return target.getFullPathName();

    return juce::File (juce::CharPointer_UTF8 (resolved)).getChildFile (target.getFileName()).getFullPathName();
}

juce::String problemWithExistingFolder (const juce::File& folder)
{
    struct stat info
    {
    };

    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return line (folder, errno == ENOENT ? juce::String ("no such folder") : describeSystemError (errno));

    if (! S_ISDIR (info.st_mode))
        return line (folder, "not a folder");

    // Creating a file in the folder needs both write and search permission on it.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return line (folder, describeSystemError (errno));

    return {};
}

// Hidden, beside the target and marked as ours, with a random part that makes it unique. The
// target's name is shortened (its stem first, then its extension) where the whole would be
// longer than the folder takes, so that any name the target may have has a temporary file.
juce::File temporaryFileFor (const juce::File& target)
{
    // The limit on name length can differ from folder to folder; where pathconf gives none,
    // NAME_MAX is used.
    const auto longest = ::pathconf (target.getParentDirectory().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    // The mark is "_temp" plus at least eight hex digits, usually 13 bytes.
    const auto mark = "_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
    // Room is left for the leading dot and the mark: with a limit of 255 bytes and a 13-byte mark,
    // 241 bytes remain for the stem and extension.
    const auto room = std::max ((long) 0, (longest > 0 ? longest : (long) NAME_MAX) - 1 - (long) mark.getNumBytesAsUTF8());
    auto stem = target.getFileNameWithoutExtension();
    auto extension = target.getFileExtension();

    // For example, a 250-byte stem with ".wav" totals 254 bytes, so 13 characters are dropped from
    // the stem. The extension loses characters only once the stem is empty.
    while ((long) (stem.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8()) > room)
    {
        auto& longer = stem.isNotEmpty() ? stem : extension;
        longer = longer.dropLastCharacters (1);
    }

    return target.getSiblingFile ("." + stem + mark + extension);
}

// A file that replaces another takes its mode, and its owner and group where we may give them
// (as root, or the group alone where we belong to it); 0 or the errno of the failure. Without
// the owner and group, setuid and setgid go; without the group, so do the group's rights, which
// were meant for another group than ours.
int takeAccessOf (const juce::File& replaced, const juce::File& file)
{
    struct stat info
    {
    };

    // With no regular file to replace, there is no access to take, and this counts as success.
    if (::stat (replaced.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return 0;

    const auto path = file.getFullPathName().toRawUTF8();
    // Keeps the permission bits together with setuid, setgid and sticky.
    auto mode = info.st_mode & 07777;

    // When chown fails, setuid and setgid are cleared, and the group alone is tried next.
    if (::chown (path, info.st_uid, info.st_gid) != 0)
    {
        mode &= ~(mode_t) (S_ISUID | S_ISGID);

        if (::chown (path, (uid_t) -1, info.st_gid) != 0)
            mode &= ~(mode_t) S_IRWXG;
    }

    return ::chmod (path, mode) == 0 ? 0 : errno;
}
} // namespace

juce::String describeSystemError (int error)
{
    // Maps the common errnos to short phrases; EEXIST points to --force.
    switch (error)
    {
        case EACCES:
        case EPERM: return "permission denied";
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "disk quota exceeded";
        case EROFS: return "read-only file system";
        case ENAMETOOLONG: return "name too long";
        case EISDIR: return "is a folder";
        case ENOTDIR: return "a part of the path is not a folder";
        case EEXIST: return "already exists (use --force to replace it)";
        default: break;
    }

    // Any other errno falls back to the system's text, in lower case.
    return juce::String (std::strerror (error)).toLowerCase();
}

juce::String problemReading (const juce::File& file)
{
    const auto path = file.getFullPathName().toRawUTF8();
    struct stat info
    {
    };

    if (::stat (path, &info) != 0)
        return errno == ENOENT ? juce::String ("no such file") : describeSystemError (errno);

    // Stat follows links, so a link to a regular file passes these checks.
    if (S_ISDIR (info.st_mode))
        return "is a folder, not a file";

    if (! S_ISREG (info.st_mode))
        return "is not a regular file (a device, pipe or socket)";

    // Opening the file shows whether it can really be read, which the mode bits alone do not
    // settle.
    const auto descriptor = ::open (path, O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        return describeSystemError (errno);

    ::close (descriptor);
    return {};
}

juce::String describeWriteFailure (const juce::File& target, const CheckedFileStream& stream)
{
    const auto error = stream.getError();
    // With no errno recorded, the message stops at "cannot be written".
    return line (target, "cannot be written" + (error == 0 ? juce::String() : ": " + describeSystemError (error)));
}

//==============================================================================
CheckedFileStream::CheckedFileStream (const juce::File& file)
    : descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC))
{
    // Without O_CREAT the file must already exist. A failure here is kept in `error`, and every
    // later write then fails.
    if (descriptor < 0)
        error = errno;
}

CheckedFileStream::~CheckedFileStream()
{
    // An error during this last flush is only recorded, because nothing reads it after the stream
    // is closed.
    flush();

    if (descriptor >= 0)
        ::close (descriptor);
}

bool CheckedFileStream::writeOut (const char* data, size_t numBytes)
{
    // Writes until every byte is out or an error is kept. An interrupted write is tried again.
    while (numBytes > 0 && error == 0)
    {
        const auto written = ::write (descriptor, data, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        // A short write is followed by one that fails with the reason (ENOSPC, EDQUOT, EFBIG...).
        if (written < 0)
            error = errno;
        else
        {
            data += written;
            numBytes -= (size_t) written;
        }
    }

    return error == 0;
}

void CheckedFileStream::flush()
{
    // Once an error is kept, the buffered bytes are dropped rather than written.
    if (buffered > 0 && error == 0)
        writeOut (static_cast<const char*> (buffer.getData()), buffered);

    buffered = 0;
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    // Flushing first puts the buffered bytes at the old position before the seek.
    flush();

    if (error != 0 || descriptor < 0)
        return false;

    if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
    {
        error = errno;
        return false;
    }

    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    if (error != 0 || descriptor < 0)
        return false;

    // If the data does not fit, the buffer is flushed. Data as large as the whole buffer is then
    // written directly, and anything smaller is copied into the now-empty buffer.
    if (buffered + numBytes > buffer.getSize())
    {
        flush();

        if (numBytes >= buffer.getSize())
        {
            // The position advances even when the write fails; callers rely on the returned flag
            // and on getError.
            position += (juce::int64) numBytes;
            return writeOut (static_cast<const char*> (data), numBytes);
        }
    }

    std::memcpy (static_cast<char*> (buffer.getData()) + buffered, data, numBytes);
    buffered += numBytes;
    position += (juce::int64) numBytes;
    // A flush made above may have set the error, so the result reflects it.
    return error == 0;
}

//==============================================================================
OutputRules::OutputRules (bool replace) : replaceExisting (replace) {}

void OutputRules::addInput (const juce::File& file)
{
    struct stat info
    {
    };

    // Inputs are known by device and inode, so a hard link or another spelling of an input's path
    // still matches. A file that cannot be stat'ed is not recorded.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        inputs.insert ({ (juce::uint64) info.st_dev, (juce::uint64) info.st_ino });
}

void OutputRules::planFolder (const juce::File& folder)
{
    struct stat info
    {
    };

    // Only a path with nothing at it is planned; a link, even a dangling one, is not.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
        plannedFolders.insert (folder.getFullPathName());
}

juce::String OutputRules::makePlannedFolders (juce::StringArray& made)
{
    for (const auto& path : plannedFolders)
    {
        juce::Array<juce::File> missing;

        // Collects the missing folders from the top down. For example, with /a present, /a/b/c
        // gives /a/b, then /a/b/c.
        for (juce::File folder (path); ! folder.exists() && folder != folder.getParentDirectory();
             folder = folder.getParentDirectory())
            missing.insert (0, folder);

        for (const auto& folder : missing)
        {
            // A folder that already exists, perhaps from an earlier plan, is not an error. The
            // first real failure returns at once; the plan is kept, and `made` lists what was
            // created.
            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
                made.add (folder.getFullPathName());
            else if (errno != EEXIST)
                return line (folder, "cannot be created: " + describeSystemError (errno));
        }
    }

    // Clearing the plan keeps a second call from doing the work again.
    plannedFolders.clear();
    return {};
}

juce::String OutputRules::problemWithFolder (const juce::File& folder) const
{
    // A folder yet to be made is checked where it will be made: in the nearest folder above it.
    auto existing = folder;

    // Only a planned folder is traced upward. A missing folder that was not planned reports "no
    // such folder".
    if (plannedFolders.count (folder.getFullPathName()) > 0)
        while (! existing.exists() && existing != existing.getParentDirectory())
            existing = existing.getParentDirectory();

    return problemWithExistingFolder (existing);
}

juce::String OutputRules::problemWith (const juce::File& target) const
{
    if (const auto folderProblem = problemWithFolder (target.getParentDirectory()); folderProblem.isNotEmpty())
        return folderProblem;

    struct stat info
    {
    };

    // Lstat judges a link itself rather than what it points to. A target that does not exist is
    // accepted as a new file.
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::String() : line (target, describeSystemError (errno));

    if (S_ISLNK (info.st_mode))
        return line (target, "is a symbolic link; it is never replaced");

    if (S_ISDIR (info.st_mode))
        return line (target, "is a folder; it is never replaced");

    if (! S_ISREG (info.st_mode))
        return line (target, "is not a regular file (a device, pipe or socket); it is never replaced");

    // Equal device and inode means the target is an input under another name.
    if (inputs.count ({ (juce::uint64) info.st_dev, (juce::uint64) info.st_ino }) > 0)
        return line (target, "is an input of this command; choose another output");

    if (! replaceExisting)
        return line (target, "already exists (use --force to replace it)");

    return {};
}

juce::String OutputRules::claim (const juce::File& target)
{
    // A target that does not exist yet is known only by its resolved path. One that exists is
    // known by identity too, which catches hard links.
    const auto path = resolvedPath (target);
    struct stat info
    {
    };
    const bool exists = ::stat (target.getFullPathName().toRawUTF8(), &info) == 0;
    // The identity is read only when `exists` is true, since `info` stays zeroed otherwise.
    const Identity identity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };

    if (claimedPaths.count (path) > 0 || (exists && claimedFiles.count (identity) > 0))
        return line (target, "is already an output of this command");

    if (const auto problem = problemWith (target); problem.isNotEmpty())
        return problem;

    // The claim is recorded only after every check has passed.
    claimedPaths.insert (path);

    if (exists)
        claimedFiles.insert (identity);

    return {};
}

juce::String OutputRules::writeWholeFile (const juce::File& target,
                                          const std::function<bool (juce::OutputStream&)>& writeTo) const
{
    // The constructor has already checked the target and made the temporary file.
    PendingFile pending (*this, target);

    if (pending.getProblem().isNotEmpty())
        return pending.getProblem();

    {
        // The stream closes at the end of this block, so the temporary file is complete before it
        // is moved.
        const auto stream = pending.createOutputStream();

        if (stream == nullptr)
            return line (target, "cannot be written");

        const bool written = writeTo (*stream);
        stream->flush();

        // Covers both a writer that returned false and an error kept by the stream.
        if (! written || stream->getError() != 0)
            return describeWriteFailure (target, *stream);
    }

    // An early return skips the commit, and PendingFile's destructor then discards the temporary
    // file.
    return pending.commit();
}

//==============================================================================
PendingFile::PendingFile (const OutputRules& rulesToFollow, const juce::File& targetToWrite)
    : rules (rulesToFollow), target (targetToWrite)
{
    problem = rules.problemWith (target);

    // Up to ten random names are tried. Only a name clash leads to another attempt; any other
    // failure ends the loop with a problem.
    for (int attempt = 0; attempt < 10 && problem.isEmpty() && temporary == juce::File(); ++attempt)
    {
        const auto candidate = temporaryFileFor (target);

        if (const auto error = TemporaryFiles::create (candidate); error == 0)
        {
            temporary = candidate;

            // What replaces a file is readable by its writer alone until it takes that file's access.
            if (target.existsAsFile())
                ::chmod (temporary.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
        }
        else if (error != EEXIST)
            problem = line (target, "cannot be written: " + describeSystemError (error));
    }

    // All ten names clashed with files already there.
    if (problem.isEmpty() && temporary == juce::File())
        problem = line (target, "cannot be written: no free temporary name beside it");
}

PendingFile::~PendingFile()
{
    // A temporary file that was never committed is removed.
    if (temporary != juce::File() && ! committed)
        TemporaryFiles::discard (temporary);
}

std::unique_ptr<CheckedFileStream> PendingFile::createOutputStream() const
{
    if (temporary == juce::File())
        return nullptr;

    auto stream = std::make_unique<CheckedFileStream> (temporary);
    // The stream is returned only if the temporary file opened for writing.
    return stream->openedOk() ? std::move (stream) : nullptr;
}

juce::String PendingFile::commit()
{
    // A problem found in the constructor is returned again here, unchanged.
    if (problem.isNotEmpty())
        return problem;

    // The target may have changed since the command checked it.
    if (const auto now = rules.problemWith (target); now.isNotEmpty())
        return now;

    // Access is set before the move, so the target appears with its final owner and mode.
    if (const auto error = takeAccessOf (target, temporary); error != 0)
        return line (target, "cannot be written: " + describeSystemError (error));

    if (const auto error = TemporaryFiles::moveTo (temporary, target, rules.mayReplaceExisting()); error != 0)
        return line (target, describeSystemError (error));

    // From now on the destructor leaves the file where it is.
    committed = true;
    return {};
}

juce::String writePngFile (const OutputRules& rules, const juce::Image& image, const juce::File& target)
{
    // The image is written through writeWholeFile, so the PNG appears only once it is complete.
    return rules.writeWholeFile (target, [&] (juce::OutputStream& out)
                                 { return juce::PNGImageFormat().writeImageToStream (image, out); });
}
} // namespace Kestrin
