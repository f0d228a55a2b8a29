/*
 * Maps output file extensions to WAV, AIFF or FLAC, decides the sample encoding each output gets,
 * and opens readers and makes writers for those containers. chooseEncoding links them: a requested
 * format is either honoured or refused, while sameAsInput follows the input's depth and falls back
 * to 24-bit integer where the container cannot hold it.
 */
#include "AudioFiles.h"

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
    // Case and a leading dot are ignored, so ".WAV" and "wav" both give WAV.
    const auto e = extension.toLowerCase().trimCharactersAtStart (".");

    if (e == "wav" || e == "wave")
        return Container::wav;

    if (e == "aif" || e == "aiff")
        return Container::aiff;

    if (e == "flac")
        return Container::flac;

    return Container::unknown;
}

// WAV takes every encoding, AIFF only integers and FLAC only integers up to 24 bits; an unknown
// container takes none.
bool canStore (Container container, const SampleEncoding& encoding)
{
    switch (container)
    {
        case Container::wav:  return true;
        case Container::aiff: return ! encoding.isFloat;
        case Container::flac: return ! encoding.isFloat && encoding.bitsPerSample <= 24;
        case Container::unknown: break;
    }

    return false;
}

// int24 and sameAsInput both fall through to 24-bit integer.
SampleEncoding encodingFor (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int16:   return { 16, false };
        case SampleFormat::float32: return { 32, true };
        case SampleFormat::int24:
        case SampleFormat::sameAsInput: break;
    }

    return { 24, false };
}
} // namespace

// Only "16", "24" and "32f" parse, after trimming and lowering case, so "32F" is accepted and "32"
// is not.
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

bool isWritableExtension (const juce::String& extension) { return containerFor (extension) != Container::unknown; }

juce::String writableExtensionsText() { return ".wav, .aiff or .flac"; }

std::optional<SampleEncoding> chooseEncoding (const juce::String& outputExtension, SampleFormat requested,
                                            const juce::AudioFormatReader& input, juce::String& error)
{
    const auto container = containerFor (outputExtension);

    if (requested != SampleFormat::sameAsInput)
    {
        const auto encoding = encodingFor (requested);

        if (canStore (container, encoding))
            return encoding;

        // AIFF and FLAC refuse only the float request, hence the wording of the message.
        error = "this format cannot store 32-bit float samples; use --bits 16 or 24";
        return std::nullopt;
    }

    // Lossy sources decode to 16 bits here; anything deeper than 24 bits is float or
    // 32-bit integer, which the float format keeps exactly where the container allows it.
    SampleEncoding encoding;

    // A 20-bit input gives 24-bit integer and an 8-bit one gives 16-bit; a float input written to
    // FLAC becomes 24-bit integer through the fallback below.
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

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::String& outputExtension,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate, int numChannels, const SampleEncoding& encoding)
{
    std::unique_ptr<juce::AudioFormat> format;

    switch (containerFor (outputExtension))
    {
        case Container::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
        case Container::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Container::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        // With no format made, the stream stays with the caller.
        case Container::unknown: return nullptr;
    }

    // Only the bit depth is passed, with no metadata and quality index 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, encoding.bitsPerSample, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}
} // namespace Kestrin
