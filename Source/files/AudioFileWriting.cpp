/*
 * Maps an output extension to WAV, AIFF or FLAC and answers the renderer's questions about it:
 * whether a requested sample format fits, which encoding to use when none is asked for, whether
 * the size or rate exceeds what the container holds, and finally the writer itself. Limits that
 * depend on the writer are measured by writing an empty file into memory through createWriter, so
 * the checks and the real output share one path. createWriter hands the stream to the writer only
 * on success; on failure the caller keeps it.
 */
#include "AudioFileWriting.h"

#include "FloatWavHeader.h"

namespace Kestrin
{
namespace
{
enum class Container
{
    wav,
    aiff,
    flac,
    unknown
};

Container containerFor (const juce::String& extension)
{
    // Case and leading dots are ignored, so ".WAV" and "wav" both give Container::wav.
    const auto e = extension.toLowerCase().trimCharactersAtStart (".");

    if (e == "wav" || e == "wave")
        return Container::wav;

    if (e == "aif" || e == "aiff")
        return Container::aiff;

    if (e == "flac")
        return Container::flac;

    return Container::unknown;
}

// WAV takes every encoding offered here, AIFF only integers, and FLAC integers of up to 24 bits.
bool canStore (Container container, const SampleEncoding& encoding)
{
    switch (container)
    {
        case Container::wav: return true;
        case Container::aiff: return ! encoding.isFloat;
        case Container::flac: return ! encoding.isFloat && encoding.bitsPerSample <= 24;
        case Container::unknown: break;
    }

    return false;
}

juce::String nameOf (Container container)
{
    switch (container)
    {
        case Container::wav: return "WAV";
        case Container::aiff: return "AIFF";
        case Container::flac: return "FLAC";
        case Container::unknown: break;
    }

    return "this format";
}

SampleEncoding encodingFor (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int16: return { 16, false };
        case SampleFormat::float32: return { 32, true };
        case SampleFormat::int24:
        case SampleFormat::sameAsInput: break;
    }

    // int24 and sameAsInput both fall through to 24-bit integer.
    return { 24, false };
}
// The size of a file of no samples as our writer makes it, or -1 when it refuses these settings.
juce::int64 emptyFileSize (const juce::String& extension, double sampleRate, int numChannels, const SampleEncoding& encoding)
{
    // The writer writes into this block, and once it is destroyed the block holds everything it
    // writes for zero samples: the header alone. Settings the writer refuses give -1.
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    auto writer = createWriter (extension, stream, sampleRate, numChannels, encoding);

    if (writer == nullptr)
        return -1;

    writer.reset();
    return (juce::int64) bytes.getSize();
}
} // namespace

std::optional<SampleFormat> parseSampleFormat (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();

    if (t == "16")
        return SampleFormat::int16;

    if (t == "24")
        return SampleFormat::int24;

    if (t == "32f")
        return SampleFormat::float32;

    return std::nullopt;
}

juce::String describeSampleRate (double hertz)
{
    char text[32];
    // %g drops trailing zeros, so 44100 gives "44.1 kHz" and 48000 gives "48 kHz".
    std::snprintf (text, sizeof (text), "%g kHz", hertz / 1000.0);
    return text;
}

bool isWritableExtension (const juce::String& extension)
{
    return containerFor (extension) != Container::unknown;
}

juce::String writableExtensionsText()
{
    return ".wav, .aiff or .flac";
}

juce::String sampleFormatProblem (const juce::String& outputExtension, SampleFormat requested)
{
    const auto container = containerFor (outputExtension);

    // Of the fixed requests, a known container refuses only 32-bit float, so the message names
    // that.
    if (requested == SampleFormat::sameAsInput || canStore (container, encodingFor (requested)))
        return {};

    return nameOf (container) + " cannot store 32-bit float samples; use --bits 16 or 24, or a .wav output";
}

SampleEncoding chooseEncoding (const juce::String& outputExtension, SampleFormat requested, const juce::AudioFormatReader& input)
{
    const auto container = containerFor (outputExtension);

    if (requested != SampleFormat::sameAsInput)
        return encodingFor (requested);

    // Lossy sources decode to 16 bits here; anything deeper than 24 bits is float or
    // 32-bit integer, which the float format keeps exactly where the container allows it.
    SampleEncoding encoding;

    // For example, a 32-bit float input with a .flac output first picks 32-bit float, which FLAC
    // cannot store, so it falls back to 24-bit integer; an 8-bit input becomes 16-bit.
    if (input.usesFloatingPointData || input.bitsPerSample > 24)
        encoding = { 32, true };
    else if (input.bitsPerSample > 16)
        encoding = { 24, false };
    else
        encoding = { 16, false };

    if (! canStore (container, encoding))
        encoding = { 24, false };

    return encoding;
}

juce::String formatLimitProblem (const juce::String& outputExtension, double sampleRate, int numChannels,
                                 const SampleEncoding& encoding, juce::int64 numSamples)
{
    const auto container = containerFor (outputExtension);

    // When the FLAC writer refuses an empty file with these settings, the refusal is reported as
    // its sample-rate limit.
    if (container == Container::flac && emptyFileSize (outputExtension, sampleRate, numChannels, encoding) < 0)
        return "FLAC cannot store a sample rate of " + describeSampleRate (sampleRate)
               + " (its limit is 655.35 kHz); write .wav or .aiff";

    if (container != Container::wav && container != Container::aiff)
        return {};

    // The writers put a fixed header before the samples; the size fields count all but 8 bytes.
    const auto dataBytes = (juce::uint64) numSamples * (juce::uint64) numChannels * (juce::uint64) (encoding.bitsPerSample / 8);
    // The pad byte keeps an odd-sized data chunk at an even length, as chunks require.
    const auto fileBytes = (juce::uint64) emptyFileSize (outputExtension, sampleRate, numChannels, encoding) + dataBytes
                           + (dataBytes & 1);

    // From 4 GiB of samples on the writer switches to RF64, so the only case refused is samples
    // that fit in 32 bits while header plus samples, less 8, do not.
    if (container == Container::wav && dataBytes < 0x100000000ull && fileBytes - 8 > 0xffffffffull)
        return "the output would be " + juce::String ((juce::int64) fileBytes)
               + " bytes, just below the 4 GiB of samples from which WAV switches to RF64, and too large for a plain WAV"
                 "; write .flac";

    // For AIFF the size counted past the first 8 bytes may not exceed 0x7fffffff.
    if (container == Container::aiff && fileBytes - 8 > 0x7fffffffull)
        return "the output would be " + juce::File::descriptionOfSizeInBytes ((juce::int64) fileBytes)
               + ", more than the 2 GiB an AIFF file can hold; write .wav or .flac";

    return {};
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::String& outputExtension,
                                                       std::unique_ptr<juce::OutputStream>& stream, double sampleRate,
                                                       int numChannels, const SampleEncoding& encoding)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto container = containerFor (outputExtension);

    switch (container)
    {
        case Container::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case Container::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Container::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        case Container::unknown: return nullptr;
    }

    // Float WAV output is written through a FloatWavHeader that wraps the caller's stream.
    const bool floatWav = container == Container::wav && encoding.isFloat;

    if (floatWav)
        stream = std::make_unique<FloatWavHeader> (std::move (stream));

    // No metadata is passed, and quality option 0 is used.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, encoding.bitsPerSample, {}, 0));

    // If no writer is made, the wrapper returns the stream it wrapped, so the caller is left
    // holding the same stream it passed in.
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    else if (floatWav)
        stream = static_cast<FloatWavHeader&> (*stream).giveBack();

    return writer;
}
} // namespace Kestrin
