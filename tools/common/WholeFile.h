#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Kestrin
{
// Writes a file whole or not at all: into a hidden temporary file beside the target, renamed
// over it only once everything is on disk. A failure leaves the target as it was.
template <typename WriteTo>
bool writeWholeFile (const juce::File& target, WriteTo&& writeTo)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! writeTo (out))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

inline bool writeWholeFile (const juce::File& target, const void* data, size_t size)
{
    return writeWholeFile (target, [&] (juce::OutputStream& out) { return out.write (data, size); });
}

inline bool writePngFile (const juce::Image& image, const juce::File& target)
{
    return writeWholeFile (target, [&] (juce::OutputStream& out) { return juce::PNGImageFormat().writeImageToStream (image, out); });
}
} // namespace Kestrin
