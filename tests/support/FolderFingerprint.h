#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace KestrinTest
{
// FNV-1a over a file's bytes.
inline juce::uint64 contentHash (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::uint64 hash = 14695981039346656037ull;
    char buffer[65536];

    for (int read; in.openedOk() && (read = in.read (buffer, sizeof (buffer))) > 0;)
        for (int i = 0; i < read; ++i)
            hash = (hash ^ (juce::uint8) buffer[i]) * 1099511628211ull;

    return hash;
}

// Every entry below a folder, hidden ones too, one a line: its path, kind, permissions and, for a
// regular file, a hash of its contents; a link's target, never followed. Two equal fingerprints
// show that a command changed nothing and left nothing behind; a differing line names the entry.
inline juce::String fingerprint (const juce::File& folder)
{
    namespace fs = std::filesystem;
    const fs::path root (folder.getFullPathName().toStdString());
    juce::StringArray lines;
    std::error_code error;

    for (fs::recursive_directory_iterator it (root, error), end; it != end; it.increment (error))
    {
        const auto& path = it->path();
        const auto status = fs::symlink_status (path, error);
        juce::String line (fs::relative (path, root, error).string());
        line << " " << juce::String::formatted ("%o", (unsigned int) status.permissions());

        if (fs::is_symlink (status))
            line << " link to " << fs::read_symlink (path, error).string();
        else if (fs::is_directory (status))
            line << " folder";
        else if (fs::is_regular_file (status))
            line << " file " << juce::String::toHexString ((juce::int64) contentHash (juce::File (path.string())));
        else
            line << " other";

        lines.add (line);
    }

    lines.sort (false);
    return lines.joinIntoString ("\n");
}
} // namespace KestrinTest
