#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Kestrin
{
// An audio file opened for reading, recognised by its content (a FLAC file named .wav is read
// as FLAC), with the length the file really holds: a WAV or AIFF data chunk that claims more
// than the file has is read up to the end of the file, a WAV data size of 0xFFFFFFFF (what
// streaming writers leave) means "up to the end of the file", and a FLAC or Ogg Vorbis file cut
// short is read up to its last whole frame or page. Files whose samples cannot be read as they
// are stored, or that are damaged before their end, are refused.
struct OpenedAudio
{
    static constexpr juce::int64 unknownCount = -1;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String problem;           // why there is no reader: "no such file", "permission denied", ...
    juce::int64 samplesMissing = 0; // claimed by the header beyond the end of the file; unknownCount
                                    // for a stream cut short that does not say how long it was
};

OpenedAudio openAudioFile (const juce::File& file);

// The reader of openAudioFile, or nullptr.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

// Why what a reader of openAudioFile has read so far cannot be trusted, or "": a read came back
// short of the size the file had when it was opened, so the file has shrunk since, and the
// framework's readers fill what is missing with silence.
juce::String shrinkingProblem (const juce::AudioFormatReader& reader);

} // namespace Kestrin
