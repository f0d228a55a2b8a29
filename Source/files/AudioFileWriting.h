#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// What the renderer writes: the sample format asked for, the encoding chosen for an output, what
// the output's format cannot hold, and the writer itself.
namespace Kestrin
{
enum class SampleFormat
{
    sameAsInput,
    int16,
    int24,
    float32
};

std::optional<SampleFormat> parseSampleFormat (const juce::String& text); // "16", "24", "32f"

// The formats the renderer writes, chosen by file extension: WAV, AIFF and FLAC.
bool isWritableExtension (const juce::String& extension);
juce::String writableExtensionsText();

// "705.6 kHz"
juce::String describeSampleRate (double hertz);

struct SampleEncoding
{
    int bitsPerSample = 24;
    bool isFloat = false;
};

// Why an output of this extension cannot store the requested sample format, or "" when it can.
juce::String sampleFormatProblem (const juce::String& outputExtension, SampleFormat requested);

// Picks the bit depth for an output: the requested one (which sampleFormatProblem has passed),
// else the input's own depth, brought to the nearest depth the format has.
SampleEncoding chooseEncoding (const juce::String& outputExtension, SampleFormat requested, const juce::AudioFormatReader& input);

// Why the output format cannot hold this audio, or "": FLAC's sample-rate limit, AIFF's 2 GiB,
// and the last bytes below 4 GiB, where a WAV file's size fields would overflow before the
// writer switches to RF64 (it does so from 4 GiB of samples on).
juce::String formatLimitProblem (const juce::String& outputExtension, double sampleRate, int numChannels,
                                 const SampleEncoding& encoding, juce::int64 numSamples);

// Lends a stream to a writer, which insists on owning one, so that the file's status can
// still be read once the writer has written its last header and gone.
class StreamView : public juce::OutputStream
{
public:
    explicit StreamView (juce::OutputStream& streamToUse) : stream (streamToUse) {}

    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return stream.write (data, numBytes); }

private:
    juce::OutputStream& stream;
};

// Takes ownership of the stream only when it returns a writer.
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::String& outputExtension,
                                                       std::unique_ptr<juce::OutputStream>& stream, double sampleRate,
                                                       int numChannels, const SampleEncoding& encoding);
} // namespace Kestrin
