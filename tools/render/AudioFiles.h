#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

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

struct SampleEncoding
{
    int bitsPerSample = 24;
    bool isFloat = false;
};

// Picks the bit depth for an output: the requested one if the format can store it,
// else the input's own depth, brought to the nearest depth the format has.
// Returns an error text when an explicit request cannot be met.
std::optional<SampleEncoding> chooseEncoding (const juce::String& outputExtension, SampleFormat requested,
                                            const juce::AudioFormatReader& input, juce::String& error);

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

// Takes ownership of the stream only when it returns a writer.
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::String& outputExtension,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate, int numChannels, const SampleEncoding& encoding);
} // namespace Kestrin
