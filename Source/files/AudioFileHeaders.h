#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// What a file's first bytes and chunk headers say, whatever its extension says: its format, and
// for WAV, RF64 and AIFF where the samples start and whether they can be read as stored.
namespace Kestrin
{
// What the chunk headers of a WAV, RF64 or AIFF file say: where the samples start and how
// they are stored.
struct SampleData
{
    juce::int64 offset = -1;  // where the samples start; -1 when not a WAV, RF64 or AIFF file
    bool sizeUnknown = false; // a WAV data size of 0xFFFFFFFF
    bool isAiff = false;
    int bitsPerSample = 0;
    juce::uint32 wavFormat = 0;   // 1 integer, 3 float (the extensible format's sub-format read through)
    juce::String aiffCompression; // "NONE", "sowt", "fl32", "fl64" ... for AIFF-C; "" for plain AIFF
};

// Where the samples of a WAV, RF64 or AIFF file start and how they are stored, read from its
// chunk headers.
SampleData findSampleData (juce::InputStream& in);

// The format the first bytes of a file name, whatever its extension says; nullptr for none of ours.
std::unique_ptr<juce::AudioFormat> formatOf (juce::InputStream& in);

// Why the framework cannot read samples stored this way, or "" when nothing is known against them.
juce::String problemWithEncoding (const SampleData& samples);
} // namespace Kestrin
