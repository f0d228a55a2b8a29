/*
 * Rewrites the fmt chunk of a float WAV header once the framework's writer has finished. Every
 * write passes through to the wrapped stream, and any bytes that land in the first 104 bytes are
 * also copied into `written`. On destruction those bytes are checked for the expected layout. If
 * they match, a rebuilt header of the same size is written back at offset 0. If giveBack is called
 * first, the wrapped stream leaves with it and no header is written.
 */
#include "FloatWavHeader.h"

#include <cstring>

namespace Kestrin
{
FloatWavHeader::~FloatWavHeader()
{
    // Nothing is rewritten unless the kept header has the expected layout and the seek to the
    // start succeeds, so an unexpected header is left as the writer wrote it.
    if (const auto replacement = floatHeader(); stream != nullptr && ! replacement.isEmpty() && stream->setPosition (0))
        stream->write (replacement.getData(), replacement.getSize());
}

std::unique_ptr<juce::OutputStream> FloatWavHeader::giveBack()
{
    // Zeroing the copy makes floatHeader find no "RIFF" and return empty.
    written.fillWith (0);
    return std::move (stream);
}

bool FloatWavHeader::write (const void* data, size_t numBytes)
{
    // Only the part of a write that falls before byte 104 is kept; a write straddling the end is
    // cut at it.
    if (const auto position = stream->getPosition(); position < headerSize)
        written.copyFrom (data, (int) position, std::min (numBytes, (size_t) (headerSize - position)));

    return stream->write (data, numBytes);
}

juce::MemoryBlock FloatWavHeader::floatHeader() const
{
    const auto* bytes = static_cast<const char*> (written.getData());
    const auto at = [bytes] (int offset, const char* id) { return std::memcmp (bytes + offset, id, 4) == 0; };

    // The offsets follow from the writer's layout: 12 bytes of RIFF and WAVE, 60 of JUNK, 24 of
    // fmt, then data at 96 with its size at 100.
    if (! (at (0, "RIFF") && at (12, "JUNK") && juce::ByteOrder::littleEndianInt (bytes + 16) == 52 && at (72, "fmt ")
           && juce::ByteOrder::littleEndianInt (bytes + 76) == 16 && juce::ByteOrder::littleEndianShort (bytes + 80) == 3
           && at (96, "data")))
        return {};

    const auto blockAlign = juce::ByteOrder::littleEndianShort (bytes + 92);
    const auto dataSize = juce::ByteOrder::littleEndianInt (bytes + 100);

    juce::MemoryOutputStream out;
    // The parts add up to the same 104 bytes: 12, then 8 + 38 of JUNK, 8 + 18 of fmt, 8 + 4 of
    // fact and 8 of the data chunk's header.
    out.write (bytes, 12); // RIFF, its size (the file's is unchanged), WAVE
    out.write ("JUNK", 4);
    out.writeInt (38);
    out.writeRepeatedByte (0, 38);
    out.write ("fmt ", 4);
    out.writeInt (18);
    out.write (bytes + 80, 16); // IEEE float, channels, rate, bytes a second, block size, bits a sample
    out.writeShort (0);         // the extension's size
    out.write ("fact", 4);
    out.writeInt (4);
    // For example, 32-bit stereo has a block of 8 bytes, so 800 data bytes make 100 frames.
    out.writeInt (blockAlign > 0 ? (int) (dataSize / blockAlign) : 0); // sample frames
    out.write (bytes + 96, 8);                                         // data and its size
    jassert (out.getDataSize() == headerSize);
    return out.getMemoryBlock();
}
} // namespace Kestrin
