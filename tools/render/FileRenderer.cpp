/*
 * Renders one audio file through KestrinAudioProcessor as a host would. The result goes to a
 * hidden temporary file, which replaces the target only when the render succeeds. renderFile
 * checks the paths and the input's format, channel count and sample rate, picks an encoding, sets
 * the processor's bus layout, applies the settings and prepares the processor. It then pulls
 * latency-aligned blocks from AlignedStream and hands each one to the writer. An observer sees
 * each input block before processing and each output block before it is written. progress counts
 * the samples written and is polled for cancellation once per block.
 */
#include "FileRenderer.h"

#include "PluginProcessor.h"

namespace Kestrin
{
namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

// Leaves succeeded false and puts the file's full path before the problem, as in "/a/b.wav: no
// such file".
RenderOutcome failure (const juce::File& file, const juce::String& problem)
{
    RenderOutcome outcome;
    outcome.error = file.getFullPathName() + ": " + problem;
    return outcome;
}

// Mono for one channel and stereo otherwise, the same set on input and output. False means the
// processor refuses that layout.
bool useChannelCount (KestrinAudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

// Feeds the processor and skips its first `latency` output samples, then flushes the
// tail with silence so that the output has exactly the input's length. An observer sees
// the input as it is read, before the processor works on it in place.
class AlignedStream
{
public:
    AlignedStream (juce::AudioFormatReader& readerToUse, KestrinAudioProcessor& processorToUse, int blockSize, int latency,
                   RenderObserver* observerToTell)
        : reader (readerToUse), processor (processorToUse), observer (observerToTell), samplesToSkip (latency),
          block ((int) reader.numChannels, blockSize)
    {
    }

    // Fills `out` with the next aligned output; false on a read error.
    bool next (juce::AudioBuffer<float>& out, int numSamples, float& inputPeak)
    {
        int written = 0;

        while (written < numSamples)
        {
            // A new block is rendered only once every usable sample of the previous one has been
            // handed out.
            if (pendingStart == pendingEnd && ! renderNextBlock (inputPeak))
                return false;

            // Takes as much as both the pending block and the request allow. With blockSize 512
            // and latency 100, the first call copies 412 samples from the first block and 100 from
            // the second.
            const auto usable = std::min (pendingEnd - pendingStart, numSamples - written);

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, written, block, ch, pendingStart, usable);

            pendingStart += usable;
            written += usable;
        }

        return true;
    }

private:
    bool renderNextBlock (float& inputPeak)
    {
        const auto count = block.getNumSamples();
        // The number of samples the file still holds for this block, between 0 and the block size.
        // Past the end it is 0 and the block stays silent, which flushes the processor's delayed
        // tail.
        const auto fromFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, reader.lengthInSamples - readPosition);

        block.clear();

        // Always reads the left channel, and the right one only when the block has two channels.
        if (fromFile > 0 && ! reader.read (&block, 0, fromFile, readPosition, true, block.getNumChannels() > 1))
            return false;

        if (observer != nullptr && fromFile > 0)
            observer->inputBlock (block, fromFile);

        // Advances by the whole block even when the last read was short, so later calls find
        // nothing left and feed silence.
        readPosition += count;
        // Measured before processBlock overwrites the block in place.
        inputPeak = std::max (inputPeak, block.getMagnitude (0, count));
        processor.processBlock (block, midi);

        // Skips the first samplesToSkip outputs, over as many blocks as that takes. A latency of
        // 700 with 512-sample blocks skips the whole first block and 188 samples of the second.
        pendingStart = std::min (samplesToSkip, count);
        pendingEnd = count;
        samplesToSkip -= pendingStart;
        return true;
    }

    juce::AudioFormatReader& reader;
    KestrinAudioProcessor& processor;
    RenderObserver* observer;
    int samplesToSkip;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    // The file position of the next read. It runs past the file's length while the tail is being
    // flushed.
    juce::int64 readPosition = 0;
    int pendingStart = 0, pendingEnd = 0;
};
} // namespace

// The state goes in first, then each value in order. So the values override the state, and a later
// value for the same ID overrides an earlier one. IDs that name no parameter are skipped without
// an error.
void applySettings (KestrinAudioProcessor& processor, const RenderSettings& settings)
{
    if (! settings.state.isEmpty())
        processor.restoreState (settings.state.getData(), (int) settings.state.getSize());

    for (const auto& value : settings.parameterValues)
        if (auto* parameter = processor.apvts.getParameter (value.parameterID))
            setPlainValue (*parameter, value.plainValue);
}

RenderOutcome renderFile (KestrinAudioProcessor& processor, const juce::File& input, const juce::File& output,
                          const RenderSettings& settings, RenderProgress& progress, RenderObserver* observer)
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    if (! input.existsAsFile())
        return failure (input, "no such file");

    // Refused because the temporary would replace the very file still being read.
    if (output == input)
        return failure (output, "is the input; choose another output");

    if (output.exists() && ! settings.replaceExisting)
        return failure (output, "already exists (use --force to replace it)");

    if (! output.getParentDirectory().isDirectory())
        return failure (output.getParentDirectory(), "no such folder");

    auto reader = openReader (input);

    if (reader == nullptr)
        return failure (input, "not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)");

    const auto numChannels = (int) reader->numChannels;

    if (numChannels < 1 || numChannels > 2)
        return failure (input, "has " + juce::String (numChannels) + " channels; only mono and stereo are supported");

    // Written as a negated range test so that a NaN rate fails as well.
    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
        return failure (input, "sample rate of " + juce::String (reader->sampleRate, 0)
                                   + " Hz is outside the 8 to 768 kHz the plug-in runs at");

    juce::String formatError;
    const auto encoding = chooseEncoding (output.getFileExtension(), settings.sampleFormat, *reader, formatError);

    if (! encoding)
        return failure (output, formatError);

    // Set before prepareToPlay, so the processor is prepared for the file's channel count.
    if (! useChannelCount (processor, numChannels))
        return failure (input, "channel layout not supported");

    const auto sampleRate = reader->sampleRate;
    // At least one sample per block, so the loops below always advance.
    const auto blockSize = std::max (1, settings.blockSize);
    applySettings (processor, settings);
    // Preparing twice starts every smoother at the requested value instead of ramping from the defaults.
    processor.prepareToPlay (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The temporary sits hidden beside the output. The early returns below drop it without
    // replacing anything, so a failed or cancelled render leaves the output as it was.
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream().release());
    auto writer = stream == nullptr ? nullptr
                                    : createWriter (output.getFileExtension(), stream, sampleRate, numChannels, *encoding);

    if (writer == nullptr)
        return failure (output, "cannot be written");

    const auto totalSamples = reader->lengthInSamples;
    // Zero when compensation is off, so the output then keeps the processor's delay.
    const auto latency = settings.compensateLatency ? processor.getLatencySamples() : 0;
    AlignedStream alignedStream (*reader, processor, blockSize, latency, observer);
    juce::AudioBuffer<float> aligned (numChannels, blockSize);
    RenderOutcome outcome;

    if (observer != nullptr)
        observer->started (sampleRate, numChannels, totalSamples);

    // Steps through the input in blocks of blockSize, the last one shorter. 1000 samples at 512
    // give 512 then 488, so the output has exactly the input's length.
    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        if (progress.cancelled.load())
            return failure (output, "cancelled");

        const auto count = (int) std::min ((juce::int64) blockSize, totalSamples - position);

        if (! alignedStream.next (aligned, count, outcome.inputPeak))
            return failure (input, "read error");

        outcome.outputPeak = std::max (outcome.outputPeak, aligned.getMagnitude (0, count));

        if (observer != nullptr)
            observer->outputBlock (aligned, count);

        if (! writer->writeFromAudioSampleBuffer (aligned, 0, count))
            return failure (output, "write error (disk full?)");

        progress.samplesDone += count;
    }

    processor.releaseResources();
    // Must come before the replacement, so the temporary holds the complete file.
    writer.reset(); // flushes and closes the file

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (output, "cannot be replaced");

    outcome.succeeded = true;
    // Peaks above 1.0 count as clipping only for integer encodings, since float formats keep them.
    outcome.clipped = ! encoding->isFloat && outcome.outputPeak > 1.0f;
    outcome.durationSeconds = (double) totalSamples / sampleRate;
    outcome.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return outcome;
}
} // namespace Kestrin
