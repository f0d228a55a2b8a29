/*
 * Renders an audio file offline through the plug-in's processor into an output file of the same
 * length. openInput opens the input and checks its channels and rate, turning a file that ends
 * early into a warning. openForRender adds the output's encoding and its format limits. renderFile
 * then sets the buses, applies the settings and prepares the processor. It pulls latency-aligned
 * blocks from AlignedStream into a writer on a pending file, which is committed only after every
 * check passes. Along the way it notes input and output peaks, input samples that are not numbers,
 * and output muted as a runaway: muted output fails the render, and non-numbers become a warning.
 */
#include "FileRenderer.h"

#include "AudioFileReading.h"
#include "dsp/SampleGuards.h"
#include "plugin/EngineParameters.h"
#include "plugin/PanelTable.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace Kestrin
{
namespace
{
// The range openInput requires of an input's sample rate.
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

juce::String secondsText (juce::int64 samples, double sampleRate)
{
    // For example, 48000 samples at 48000 Hz give "1.000 s".
    return juce::String ((double) samples / sampleRate, 3) + " s";
}

RenderOutcome failure (const juce::String& line)
{
    RenderOutcome outcome;
    outcome.error = line;
    return outcome;
}

RenderOutcome failure (const juce::File& file, const juce::String& problem)
{
    return failure (file.getFullPathName() + ": " + problem);
}

bool useChannelCount (KestrinAudioProcessor& processor, int numChannels)
{
    // Any count other than 1 gets stereo; openInput has already refused more than two channels.
    // Matching input and output buses keep the output's channel count equal to the input's.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

// Feeds the processor and skips its first `latency` output samples, then flushes the
// tail with silence so that the output has exactly the input's length. An observer sees
// the input as it is read, before the processor works on it in place. Input samples that are
// not numbers, and output the processor mutes as a runaway, are noted with where they lie.
class AlignedStream
{
public:
    // The block holds the reader's channels at the render's block size; samplesToSkip counts the
    // latency down as the first output blocks are dropped.
    AlignedStream (juce::AudioFormatReader& readerToUse, KestrinAudioProcessor& processorToUse, int blockSize, int latencyToSkip,
                   RenderObserver* observerToTell)
        : reader (readerToUse), processor (processorToUse), observer (observerToTell), latency (latencyToSkip),
          samplesToSkip (latencyToSkip), block ((int) reader.numChannels, blockSize)
    {
    }

    // Fills `out` with the next aligned output; false on a read error.
    bool next (juce::AudioBuffer<float>& out, int numSamples, RenderOutcome& outcome)
    {
        // Output is taken from the window [pendingStart, pendingEnd) of the last rendered block,
        // and a new block is rendered each time that window runs dry.
        int written = 0;

        while (written < numSamples)
        {
            if (pendingStart == pendingEnd && ! renderNextBlock (outcome))
                return false;

            const auto usable = std::min (pendingEnd - pendingStart, numSamples - written);

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, written, block, ch, pendingStart, usable);

            pendingStart += usable;
            written += usable;
        }

        return true;
    }

    const SamplePlaces& getMutedPlaces() const noexcept { return muted; }

private:
    bool renderNextBlock (RenderOutcome& outcome)
    {
        const auto count = block.getNumSamples();
        // How much of the block comes from the file. Past the end the block stays cleared, and
        // that silence flushes the processor's tail out. For example, with a length of 1000 and
        // blocks of 512, reading at 512 gives 488, and reading at 1024 gives 0.
        const auto fromFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, reader.lengthInSamples - readPosition);

        block.clear();

        // The reader's left channel is always read, and its right channel only into a stereo
        // block.
        if (fromFile > 0 && ! reader.read (&block, 0, fromFile, readPosition, true, block.getNumChannels() > 1))
            return false;

        // The observer sees the input here, before processBlock overwrites the block in place.
        if (observer != nullptr && fromFile > 0)
            observer->inputBlock (block, fromFile);

        noteInput (fromFile, outcome);
        // Comparing the muted count before and after tells whether this block's output was muted.
        const auto mutedBefore = processor.engine.getSamplesMuted();
        processor.processBlock (block, midi);

        // The guard mutes whole blocks of the processor's output, which comes `latency` samples late.
        if (processor.engine.getSamplesMuted() > mutedBefore)
        {
            // This block's output belongs to input positions starting latency samples earlier,
            // clamped to the file. For example, reading at 1024 with blocks of 512 and a latency
            // of 700 gives 324 to 836.
            const auto start = std::max ((juce::int64) 0, readPosition - latency);
            const auto end = std::min (reader.lengthInSamples, readPosition + count - latency);

            if (end > start)
                muted.add (start, end - start);
        }

        readPosition += count;

        // For example, with blocks of 512 and a latency of 700, the first block is skipped whole,
        // leaving 188 to skip. The second block then yields its last 324 samples.
        pendingStart = std::min (samplesToSkip, count);
        pendingEnd = count;
        samplesToSkip -= pendingStart;
        return true;
    }

    // The input's peak among its numbers, and where it holds samples that are not numbers
    // (which the processor renders as silence).
    void noteInput (int numSamples, RenderOutcome& outcome)
    {
        // The start of the current run of frames that are not numbers; -1 outside a run.
        juce::int64 notNumbersFrom = -1;

        for (int i = 0; i < numSamples; ++i)
        {
            bool allNumbers = true;

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                const auto sample = block.getSample (ch, i);

                if (std::isfinite (sample))
                    outcome.inputPeak = std::max (outcome.inputPeak, std::abs (sample));
                else
                    allNumbers = false;
            }

            if (! allNumbers && notNumbersFrom < 0)
                notNumbersFrom = readPosition + i;

            // A run closes at the first frame where every channel is a number, or at the block's
            // last frame. A run crossing two blocks is therefore added in two pieces.
            if ((allNumbers || i == numSamples - 1) && notNumbersFrom >= 0)
            {
                // A run closed by a number frame at i ends before i; a run still open at the last
                // frame includes it.
                outcome.notNumbers.add (notNumbersFrom, readPosition + i + (allNumbers ? 0 : 1) - notNumbersFrom);
                notNumbersFrom = -1;
            }
        }
    }

    juce::AudioFormatReader& reader;
    KestrinAudioProcessor& processor;
    RenderObserver* observer;
    const int latency;
    int samplesToSkip;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    juce::int64 readPosition = 0;
    int pendingStart = 0, pendingEnd = 0;
    SamplePlaces muted;
};

juce::String countOfSamples (juce::int64 count)
{
    return juce::String (count) + (count == 1 ? " sample" : " samples");
}
} // namespace

// Only the earliest place, the latest place and the total are kept, so separate runs are described
// as one span from the first to the last.
void SamplePlaces::add (juce::int64 start, juce::int64 length)
{
    if (length <= 0)
        return;

    // The first add sets first outright; a length of 0 or less was skipped above, so count is 0
    // only before any add.
    first = count == 0 ? start : std::min (first, start);
    last = std::max (last, start + length - 1);
    count += length;
}

juce::String SamplePlaces::describe (double sampleRate) const
{
    // The end is shown as last + 1. For example, samples 48000 through 95999 at 48000 Hz give
    // "from 1.000 s to 2.000 s".
    return first == last ? "at " + secondsText (first, sampleRate)
                         : "from " + secondsText (first, sampleRate) + " to " + secondsText (last + 1, sampleRate);
}

juce::String describePeak (float peak)
{
    // A peak of 0.5 gives "-6.0 dBFS"; silence gives "-inf dBFS" instead of the -200 floor.
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS" : "-inf dBFS";
}

void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    // The plain value is mapped to 0..1 through the parameter's own range, since the host-facing
    // setter takes normalized values.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

void applySettings (KestrinAudioProcessor& processor, const RenderSettings& settings)
{
    // State, then preset, then single values: each later layer overrides the earlier ones. A value
    // whose ID names no parameter is skipped.
    if (! settings.state.isEmpty())
        processor.restoreState (settings.state.getData(), (int) settings.state.getSize());

    if (settings.preset)
        processor.getPresetManager().load (*settings.preset);

    for (const auto& value : settings.parameterValues)
        if (auto* parameter = processor.apvts.getParameter (value.parameterID))
            setPlainValue (*parameter, value.plainValue);
}

juce::String describeSettingsInWords (const RenderSettings& settings)
{
    // A fresh processor, so the words describe the settings alone and not a processor already in
    // use.
    KestrinAudioProcessor processor;
    applySettings (processor, settings);
    const auto values = captureValues (processor.apvts);
    juce::StringArray parts;

    // In the panel's reading order, which names every parameter once.
    for (size_t i = 0; i < Panel::numParameterPlaces; ++i)
    {
        const auto& place = Panel::places[i];
        // The values are indexed by the parameter table, not by the panel's order, so each place
        // is looked up.
        const auto index = (size_t) Parameters::indexOf (place.parameterID);
        const auto& spec = Parameters::table[index];
        const auto value = values[index];
        const auto word = juce::String (place.words).toLowerCase();

        if (spec.kind == Parameters::Kind::choice)
        {
            // The character is named alone: "Tube, drive 40.0 %, ...".
            const auto name = juce::String (spec.choices[juce::jlimit (0, spec.choices.count - 1, (int) value)]);
            parts.add (place.parameterID == std::string_view (Parameters::ID::saturationType) ? name : word + " " + name);
        }
        else
        {
            parts.add (word + " "
                       + (spec.kind == Parameters::Kind::toggle ? (value > 0.5f ? "on" : "off")
                                                                : ParameterText::format (value, spec.unit)));
        }
    }

    // What the render plays at: the render quality, or the quality where that says "As Quality".
    parts.add (juce::String ("rendered at ") + nameOf (renderedQualityOf (values)));

    return parts.joinIntoString (", ");
}

CheckedInput openInput (const juce::File& input)
{
    CheckedInput checked;
    auto opened = openAudioFile (input);
    // The reader is reset so that a caller sees no reader whenever there is an error, and the
    // result is moved out.
    const auto fail = [&] (const juce::String& problem)
    {
        checked.reader.reset();
        checked.error = input.getFullPathName() + ": " + problem;
        return std::move (checked);
    };

    if (opened.reader == nullptr)
        return fail (opened.problem);

    checked.reader = std::move (opened.reader);
    const auto& reader = *checked.reader;
    const auto numChannels = (int) reader.numChannels;

    if (numChannels < 1 || numChannels > 2)
        return fail ("has " + juce::String (numChannels) + " channels; only mono and stereo are supported");

    // Written as a negated >= so that a NaN rate is refused too.
    if (! (reader.sampleRate >= minSampleRate))
        return fail ("its sample rate of " + describeSampleRate (reader.sampleRate) + " is below the minimum "
                     + describeSampleRate (minSampleRate) + " the plug-in runs at");

    if (reader.sampleRate > maxSampleRate)
        return fail ("its sample rate of " + describeSampleRate (reader.sampleRate) + " is above the maximum "
                     + describeSampleRate (maxSampleRate) + " the plug-in runs at");

    const auto seconds = [&] (juce::int64 samples) { return secondsText (samples, reader.sampleRate); };

    // A positive count is a known number of missing samples; unknownCount means a compressed
    // stream with no end and no declared length. A count of 0 gives no warning.
    if (opened.samplesMissing > 0)
        checked.warning = input.getFullPathName() + ": the file ends " + seconds (opened.samplesMissing) + " ("
                          + juce::String (opened.samplesMissing) + " samples) before its header says; rendering the "
                          + seconds (reader.lengthInSamples) + " it holds";
    else if (opened.samplesMissing == OpenedAudio::unknownCount)
        checked.warning = input.getFullPathName()
                          + ": the file is cut short (its stream has no end, and it does not say how "
                            "long it was); rendering the "
                          + seconds (reader.lengthInSamples) + " it holds";

    return checked;
}

RenderSource openForRender (const juce::File& input, const juce::File& output, const RenderSettings& settings)
{
    RenderSource source;
    // Input problems are reported against the input's path, and output problems against the
    // output's path.
    auto checked = openInput (input);

    if (checked.reader == nullptr)
    {
        source.error = checked.error;
        return source;
    }

    source.reader = std::move (checked.reader);
    const auto& reader = *source.reader;
    const auto fail = [&] (const juce::String& problem)
    {
        source.reader.reset();
        source.error = output.getFullPathName() + ": " + problem;
        return std::move (source);
    };

    const auto extension = output.getFileExtension();

    if (const auto problem = sampleFormatProblem (extension, settings.sampleFormat); problem.isNotEmpty())
        return fail (problem);

    // The encoding is chosen first because the format limits below depend on its bits per sample.
    source.encoding = chooseEncoding (extension, settings.sampleFormat, reader);

    if (const auto problem = formatLimitProblem (extension, reader.sampleRate, (int) reader.numChannels, source.encoding,
                                                 reader.lengthInSamples);
        problem.isNotEmpty())
        return fail (problem);

    source.warning = checked.warning;
    return source;
}

RenderOutcome renderFile (KestrinAudioProcessor& processor, const juce::File& input, const juce::File& output,
                          const RenderSettings& settings, const OutputRules& rules, RenderProgress& progress,
                          RenderObserver* observer)
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    auto source = openForRender (input, output, settings);

    if (source.reader == nullptr)
        return failure (source.error);

    auto& reader = *source.reader;
    const auto numChannels = (int) reader.numChannels;

    if (! useChannelCount (processor, numChannels))
        return failure (input, "channel layout not supported");

    const auto sampleRate = reader.sampleRate;
    // A block size of at least 1, so the render loop below always advances.
    const auto blockSize = std::max (1, settings.blockSize);
    applySettings (processor, settings);
    // Offline, as a host's export is: the render quality plays. A render starts with its
    // settings in place, not ramping from the defaults.
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.engine.jumpToTargets();

    // The output is written to a pending file and reaches the target only through commit.
    PendingFile pending (rules, output);

    if (pending.getProblem().isNotEmpty())
        return failure (pending.getProblem());

    const auto file = pending.createOutputStream();
    std::unique_ptr<juce::OutputStream> stream;

    // The writer takes ownership of the view, while file stays here for the flush and error check
    // after the writer is gone.
    if (file != nullptr)
        stream = std::make_unique<StreamView> (*file);

    auto writer = stream == nullptr ? nullptr
                                    : createWriter (output.getFileExtension(), stream, sampleRate, numChannels, source.encoding);

    if (writer == nullptr)
        return failure (output, "cannot be written");

    const auto totalSamples = reader.lengthInSamples;
    // Without compensation the latency is 0, and the output keeps the processor's delay with its
    // end cut off.
    const auto latency = settings.compensateLatency ? processor.getLatencySamples() : 0;
    AlignedStream alignedStream (reader, processor, blockSize, latency, observer);
    juce::AudioBuffer<float> aligned (numChannels, blockSize);
    RenderOutcome outcome;

    if (observer != nullptr)
        observer->started (sampleRate, numChannels, totalSamples);

    // Positions count output samples; the aligned stream keeps the output as long as the input.
    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const auto count = (int) std::min ((juce::int64) blockSize, totalSamples - position);

        if (! alignedStream.next (aligned, count, outcome))
            return failure (input, "read error");

        // Checked after every block, since a file that shrank would otherwise be read as silence.
        if (const auto problem = shrinkingProblem (reader); problem.isNotEmpty())
            return failure (input, problem);

        // The peak across all channels of this block.
        outcome.outputPeak = std::max (outcome.outputPeak, aligned.getMagnitude (0, count));

        if (observer != nullptr)
            observer->outputBlock (aligned, count);

        if (! writer->writeFromAudioSampleBuffer (aligned, 0, count))
            return failure (describeWriteFailure (output, *file));

        // The temporary file goes with `pending`; the target is never touched.
        if (progress.cancelled.load())
            return failure (output, "not written: the render was cancelled");

        progress.samplesDone += count;
    }

    // Resources are released before the muted check, so a failed render also leaves the processor
    // released.
    processor.releaseResources();

    // Muted output fails the render even though every block was written; the pending file is then
    // never committed.
    if (const auto& muted = alignedStream.getMutedPlaces(); muted.count > 0)
        return failure (input, "the plug-in muted " + countOfSamples (muted.count) + " of the output ("
                                   + secondsText (muted.count, sampleRate) + ", " + muted.describe (sampleRate)
                                   + ") as a runaway: there it passed +"
                                   + juce::String (juce::Decibels::gainToDecibels (SampleGuards::runawayLevel), 0)
                                   + " dBFS (the input peaks at " + describePeak (outcome.inputPeak)
                                   + "); lower the input's level or the output gain");

    writer.reset(); // writes the final header
    file->flush();

    // Errors from the final header write and the flush only show up here.
    if (file->getError() != 0)
        return failure (describeWriteFailure (output, *file));

    if (const auto problem = pending.commit(); problem.isNotEmpty())
        return failure (problem);

    if (source.warning.isNotEmpty())
        outcome.warnings.add (source.warning);

    if (const auto& places = outcome.notNumbers; places.count > 0)
        outcome.warnings.add (input.getFullPathName() + ": " + countOfSamples (places.count)
                              + (places.count == 1 ? " is not a number (NaN or infinite), "
                                                   : " are not numbers (NaN or infinite), ")
                              + places.describe (sampleRate) + "; rendered as silence");

    outcome.succeeded = true;
    // Only integer encodings clip; a float output keeps samples above 1.0 as they are.
    outcome.clipped = ! source.encoding.isFloat && outcome.outputPeak > 1.0f;
    outcome.durationSeconds = (double) totalSamples / sampleRate;
    outcome.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return outcome;
}
} // namespace Kestrin
