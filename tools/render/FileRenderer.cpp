#include "FileRenderer.h"

#include "PluginProcessor.h"

namespace Kestrin
{
namespace
{
RenderOutcome failure (const juce::String& message)
{
    RenderOutcome outcome;
    outcome.error = message;
    return outcome;
}

bool useChannelCount (KestrinAudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                          int bitsPerSample)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return nullptr;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

int outputBitDepth (const juce::AudioFormatReader& reader)
{
    if (reader.usesFloatingPointData || reader.bitsPerSample > 24)
        return 32;

    return reader.bitsPerSample > 16 ? 24 : 16;
}
} // namespace

void applySettings (KestrinAudioProcessor& processor, const RenderSettings& settings)
{
    if (! settings.state.isEmpty())
        processor.restoreState (settings.state.getData(), (int) settings.state.getSize());

    for (const auto& value : settings.parameterValues)
        if (auto* parameter = processor.apvts.getParameter (value.parameterID))
            setPlainValue (*parameter, value.plainValue);
}

RenderOutcome renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings)
{
    if (! input.existsAsFile())
        return failure (input.getFullPathName() + ": no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        return failure (input.getFullPathName() + ": not a readable audio file");

    const auto numChannels = (int) reader->numChannels;

    if (numChannels < 1 || numChannels > 2)
        return failure (input.getFullPathName() + ": has " + juce::String (numChannels)
                        + " channels; only mono and stereo are supported");

    if (! (reader->sampleRate > 0.0))
        return failure (input.getFullPathName() + ": has no valid sample rate");

    KestrinAudioProcessor processor;

    if (! useChannelCount (processor, numChannels))
        return failure (input.getFullPathName() + ": channel layout not supported");

    const auto sampleRate = reader->sampleRate;
    const auto blockSize = juce::jmax (1, settings.blockSize);
    applySettings (processor, settings);
    // Preparing twice starts every smoother at the requested value instead of ramping from the defaults.
    processor.prepareToPlay (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    auto writer = createWavWriter (temporary.getFile(), sampleRate, numChannels, outputBitDepth (*reader));

    if (writer == nullptr)
        return failure (output.getFullPathName() + ": cannot be written");

    RenderOutcome outcome;
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto totalSamples = reader->lengthInSamples;

    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, totalSamples - position);
        block.setSize (numChannels, count, false, false, true);

        if (! reader->read (&block, 0, count, position, true, numChannels > 1))
            return failure (input.getFullPathName() + ": read error");

        outcome.inputPeak = juce::jmax (outcome.inputPeak, block.getMagnitude (0, count));
        processor.processBlock (block, midi);
        outcome.outputPeak = juce::jmax (outcome.outputPeak, block.getMagnitude (0, count));

        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return failure (output.getFullPathName() + ": write error");
    }

    processor.releaseResources();
    writer.reset(); // flushes and closes the file

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (output.getFullPathName() + ": cannot be replaced");

    outcome.succeeded = true;
    outcome.durationSeconds = (double) totalSamples / sampleRate;
    return outcome;
}
} // namespace Kestrin
