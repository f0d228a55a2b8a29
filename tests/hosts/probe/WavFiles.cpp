/*
 * Reads a WAV into a float buffer together with its sample rate, and writes a buffer as a 32-bit
 * float WAV, both through the project's reader and writer factories.
 */
#include "WavFiles.h"

#include "files/AudioFileReading.h"
#include "files/AudioFileWriting.h"

namespace HostProbe
{
std::optional<Audio> readWav (const juce::File& file)
{
    const auto reader = Kestrin::openReader (file);

    // AudioBuffer sizes are int, so longer files are refused rather than truncated.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
        return std::nullopt;

    return audio;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // A JUCE file output stream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    const auto writer = stream == nullptr
                            ? nullptr
                            : Kestrin::createWriter (".wav", stream, sampleRate, samples.getNumChannels(), { 32, true });

    return writer != nullptr && writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}
} // namespace HostProbe
