/*
 * Reads the first twelve bytes of a stream to tell its container. For WAV, RF64 and AIFF it then
 * walks the chunk headers for the format fields and the start of the samples, and
 * problemWithEncoding judges the SampleData that walk fills in. Both readers start at the stream's
 * current position, so a caller that reuses one stream must set it back to zero between them.
 */
#include "AudioFileHeaders.h"

#include <cstring>

namespace Kestrin
{
SampleData findSampleData (juce::InputStream& in)
{
    const auto is = [] (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; };
    char header[12] {};

    if (in.read (header, 12) != 12)
        return {};

    const bool plainWav = is (header, "RIFF") && is (header + 8, "WAVE");
    // RF64 counts as WAV for the walk, but only a plain RIFF file can mark its data size unknown
    // further down.
    const bool wav = plainWav || (is (header, "RF64") && is (header + 8, "WAVE"));
    const bool aiff = is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC"));
    SampleData found;
    found.isAiff = aiff;

    // Chunks start at byte 12. The walk ends when the stream cannot seek or read there, so a file
    // with no data or SSND chunk returns offset -1 along with whatever format fields the walk
    // passed.
    for (juce::int64 position = 12; (wav || aiff) && in.setPosition (position);)
    {
        char id[4] {};

        if (in.read (id, 4) != 4)
            break;

        // WAV stores chunk sizes little-endian, AIFF big-endian.
        const auto size = (juce::uint32) (wav ? in.readInt() : in.readIntBigEndian());

        if (wav && is (id, "fmt ") && size >= 16)
        {
            found.wavFormat = (juce::uint16) in.readShort();
            in.skipNextBytes (12); // channels, rate, bytes per second, block size
            found.bitsPerSample = (juce::uint16) in.readShort();

            // The extensible tag 0xfffe needs at least 26 bytes to reach its sub-format, whose
            // first two bytes then replace the tag, so 3 still means float.
            if (found.wavFormat == 0xfffe && size >= 26)
            {
                in.skipNextBytes (8);                            // extension size, valid bits, channel mask
                found.wavFormat = (juce::uint16) in.readShort(); // the sub-format's first two bytes
            }
        }

        if (aiff && is (id, "COMM") && size >= 18)
        {
            in.skipNextBytes (6); // channels, frames
            found.bitsPerSample = (juce::uint16) in.readShortBigEndian();
            in.skipNextBytes (10); // the rate

            // A plain AIFF COMM chunk is 18 bytes; only the longer AIFF-C one carries a
            // compression type, so plain AIFF leaves aiffCompression empty.
            if (size >= 22)
            {
                char compression[4] {};
                in.read (compression, 4);
                found.aiffCompression = juce::String (compression, 4);
            }
        }

        if (wav && is (id, "data"))
        {
            // The samples follow the 8-byte chunk id and size.
            found.offset = position + 8;
            found.sizeUnknown = plainWav && size == 0xffffffffu;
            return found;
        }

        if (aiff && is (id, "SSND"))
        {
            // The SSND body opens with a 4-byte offset and a 4-byte block size, so the samples
            // start 16 bytes past the chunk start, plus that offset.
            found.offset = position + 16 + (juce::uint32) in.readIntBigEndian();
            return found;
        }

        // Chunks are padded to an even length: a 7-byte chunk at 12 puts the next one at 12 + 8 +
        // 7 + 1 = 28.
        position += 8 + (juce::int64) size + (size & 1);
    }

    return found;
}

std::unique_ptr<juce::AudioFormat> formatOf (juce::InputStream& in)
{
    const auto is = [] (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; };
    char header[12] {};

    // This reads from the current position, so the caller seeks to the start first.
    if (in.read (header, 12) != 12)
        return nullptr;

    if ((is (header, "RIFF") || is (header, "RF64")) && is (header + 8, "WAVE"))
        return std::make_unique<juce::WavAudioFormat>();

    if (is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC")))
        return std::make_unique<juce::AiffAudioFormat>();

    // A FLAC stream may follow an ID3 tag, which its decoder skips.
    if (is (header, "fLaC") || std::memcmp (header, "ID3", 3) == 0)
        return std::make_unique<juce::FlacAudioFormat>();

    if (is (header, "OggS"))
        return std::make_unique<juce::OggVorbisAudioFormat>();

    return nullptr;
}

juce::String problemWithEncoding (const SampleData& samples)
{
    const auto bits = samples.bitsPerSample;
    const auto compression = samples.aiffCompression;
    // AIFF-C marks float with a compression code, accepted in either case; WAV marks it with
    // format 3.
    const bool isFloat = samples.isAiff
                             ? (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64")
                             : samples.wavFormat == 3;
    const juce::String supported = "8, 16, 24 and 32-bit integer and 32-bit float samples are";

    if (isFloat && bits == 64)
        return "has 64-bit float samples, which are not supported (" + supported + "); convert it to 32-bit float";

    // Integers pass as plain AIFF, NONE or sowt, or as WAV format 1. Any other non-float encoding
    // is named by its code, so WAV format 2 shows as 0x0002.
    if (samples.isAiff ? (compression.isNotEmpty() && compression != "NONE" && compression != "sowt" && ! isFloat)
                       : (samples.wavFormat != 1 && ! isFloat))
        return "holds samples in an encoding that is not supported ("
               + (samples.isAiff ? "AIFF-C '" + compression + "'"
                                 : "WAV format 0x" + juce::String::toHexString ((int) samples.wavFormat).paddedLeft ('0', 4))
               + "; " + supported + ")";

    // At this point the encoding is readable but the depth is not: a 13-bit integer WAV gives "has
    // 13-bit samples".
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return "has " + juce::String (bits) + "-bit " + (isFloat ? "float " : "") + "samples, which cannot be read correctly ("
               + supported + ")";

    return {};
}
} // namespace Kestrin
