#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// What reading a FLAC or Ogg Vorbis file through to its end finds. The framework's readers
// turn what does not decode into silence without a word; this tells a file cut short (which
// renders up to where it stops, with a warning, as a short WAV does) from one damaged before its
// end (which is refused: its audio would have a hole in it or be shifted after the damage).
struct CompressedAudioCheck
{
    juce::int64 readableSamples = 0;  // from the start up to the first fault, or all of them
    juce::int64 declaredSamples = -1; // what the header says the file holds; -1 when it does not say
    bool cutShort = false;            // the data stops before the stream's end
    juce::String damage;              // a fault with audio after it, as a sentence part; "" for none
};

// Decodes a FLAC file whole (frame checksums and the audio's MD5 signature checked).
CompressedAudioCheck checkFlacFile (const juce::File& file);

// Reads the pages of an Ogg Vorbis file through (page checksums, and an end-of-stream page last).
// `sampleRate` and `readableSamples` are the decoder's, which stops at the last whole page.
CompressedAudioCheck checkOggFile (const juce::File& file, double sampleRate, juce::int64 readableSamples);
} // namespace Kestrin
