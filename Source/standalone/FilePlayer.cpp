/*
 * Sits between the audio device and an AudioProcessorPlayer, building a stereo source block for
 * each slice of a device callback. The source is either the live input or the loaded file,
 * resampled to the device rate when the two differ. It fades in and out so that jumps and source
 * switches never click. Seek, loop region, play and source choice come from other threads through
 * atomics that fillSource reads once per block. The audio thread alone moves readPosition and then
 * publishes heardPosition, the file position now leaving the processor after its latency.
 */
#include "FilePlayer.h"

namespace Kestrin
{
namespace
{
// The framework's windowed sinc passes a steady signal at a little under unity (about -0.09 dB);
// the player makes up for it, measured once on a steady input.
float interpolatorGainCorrection()
{
    // Feeds ones at ratio 1.5, skips the first 1024 outputs while the filter fills, and returns
    // the inverse of the mean; if the remaining 3072 outputs summed to 3040, the correction would
    // be about 1.0105.
    static const float correction = []
    {
        juce::WindowedSincInterpolator interpolator;
        std::vector<float> ones (8192, 1.0f), out (4096);
        interpolator.process (1.5, ones.data(), out.data(), (int) out.size());
        double sum = 0.0;

        for (size_t i = 1024; i < out.size(); ++i)
            sum += out[i];

        return (float) ((double) (out.size() - 1024) / sum);
    }();

    return correction;
}
} // namespace

FilePlayer::FilePlayer (const std::atomic<bool>& muted) : inputMuted (muted)
{
    interpolatorGainCorrection(); // measured here, never on the audio thread
}

FilePlayer::~FilePlayer()
{
    player.setProcessor (nullptr);
}

void FilePlayer::setProcessor (juce::AudioProcessor* processor)
{
    player.setProcessor (processor);
}

// Stops playback, clears any loop and pending seek, and starts silent at position 0; with no
// device running (rate 0) the ratio is 1 until audioDeviceAboutToStart sets it.
void FilePlayer::setAudio (std::shared_ptr<const LoadedAudio> newAudio)
{
    audio = std::move (newAudio);
    playing = false;
    seekRequest = -1;
    packedRegion = 0;
    region = {};
    gain = 0.0f;
    const auto rate = deviceRate.load();
    ratio = audio != nullptr && rate > 0.0 ? audio->sampleRate / rate : 1.0;
    moveTo (0);
    heardPosition = 0;
}

// Only posts the request; fillSource carries it out once the fade-out reaches zero.
void FilePlayer::seek (juce::int64 filePosition) noexcept
{
    const auto length = audio != nullptr ? audio->getLength() : 0;
    seekRequest = juce::jlimit ((juce::int64) 0, length, filePosition);
}

void FilePlayer::setLoopRegion (Region newRegion) noexcept
{
    const auto length = audio != nullptr ? audio->getLength() : 0;
    const auto start = juce::jlimit ((juce::int64) 0, length, newRegion.start);
    const auto end = juce::jlimit ((juce::int64) 0, length, newRegion.end);
    // Both ends share one 64-bit atomic, start in the high 32 bits, so the audio thread never
    // reads half an update; an empty or reversed region packs to 0, which reads back as no loop,
    // e.g. 100 to 200 packs as (100 << 32) | 200.
    packedRegion = end > start ? ((juce::uint64) start << 32) | (juce::uint64) end : 0;
}

FilePlayer::Region FilePlayer::getLoopRegion() const noexcept
{
    const auto packed = packedRegion.load();
    return { (juce::int64) (packed >> 32), (juce::int64) (packed & 0xffffffffu) };
}

//==============================================================================
void FilePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Rebuilds what depends on the device: a block buffer of its size, a fade step that spans
    // fadeSeconds (at least one sample), silence to fade in from, and reset interpolators;
    // deviceRate is published last.
    const auto rate = device->getCurrentSampleRate();
    sourceBuffer.setSize (2, std::max (1, device->getCurrentBufferSizeSamples()));
    sourceBuffer.clear();
    fadeStep = (float) (1.0 / std::max (1.0, fadeSeconds * rate));
    ratio = audio != nullptr && rate > 0.0 ? audio->sampleRate / rate : 1.0;
    gain = 0.0f;
    moveTo (readPosition);
    deviceRate = rate;
    player.audioDeviceAboutToStart (device);
}

void FilePlayer::audioDeviceStopped()
{
    player.audioDeviceStopped();
    deviceRate = 0.0;
}

void FilePlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                   float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext& context)
{
    // Outputs beyond maxOutputChannels are silenced and never passed to the processor.
    const auto numOutputs = std::min (numOutputChannels, maxOutputChannels);

    for (int ch = numOutputs; ch < numOutputChannels; ++ch)
        juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    // A device may send more than it said it would; it is played in blocks of the size prepared.
    for (int done = 0; done < numSamples;)
    {
        // E.g. a 1024-sample callback on a 512-sample buffer is played as two slices.
        const auto count = std::min (numSamples - done, sourceBuffer.getNumSamples());
        fillSource (inputChannelData, numInputChannels, done, count);

        std::array<float*, maxOutputChannels> outputs {};

        for (int ch = 0; ch < numOutputs; ++ch)
            outputs[(size_t) ch] = outputChannelData[ch] + done;

        const float* inputs[] = { sourceBuffer.getReadPointer (0), sourceBuffer.getReadPointer (1) };
        player.audioDeviceIOCallbackWithContext (inputs, 2, outputs.data(), numOutputs, count, context);
        done += count;
    }
}

void FilePlayer::fillSource (const float* const* input, int numInputChannels, int offset, int numSamples)
{
    const auto packed = packedRegion.load();
    region = { (juce::int64) (packed >> 32), (juce::int64) (packed & 0xffffffffu) };
    loopingNow = looping.load() && ! region.isEmpty();

    // A jump or a change of source waits until the input has faded out.
    const auto wantFile = fileChosen.load();

    // Changes land only at zero gain: fileActive follows the chosen source, and a pending seek is
    // carried out; compare_exchange clears the request only if no newer seek came meanwhile, so a
    // newer one stays pending.
    if (gain <= 0.0f)
    {
        fileActive = wantFile;

        if (auto target = seekRequest.load(); target >= 0)
        {
            moveTo (target);
            seekRequest.compare_exchange_strong (target, -1);
        }
    }

    // Audible only when nothing is pending and the source can sound: the input always, the file
    // only when loaded and playing; otherwise the target is 0 and the block fades out.
    const bool changePending = wantFile != fileActive || seekRequest.load() >= 0;
    const bool audible = ! changePending && (! fileActive || (audio != nullptr && playing.load()));
    const auto target = audible ? 1.0f : 0.0f;

    // Faded out and staying silent: nothing is read, so the file position does not move.
    if (gain <= 0.0f && ! audible)
    {
        sourceBuffer.clear (0, numSamples);
    }
    else
    {
        // Input channel min(ch, count - 1) is copied, so a mono input feeds both sides.
        if (fileActive)
            readFile (numSamples);
        else if (numInputChannels == 0 || inputMuted.load())
            sourceBuffer.clear (0, numSamples);
        else
            for (int ch = 0; ch < 2; ++ch)
                sourceBuffer.copyFrom (ch, 0, input[std::min (ch, numInputChannels - 1)] + offset, numSamples);

        // The ramp moves by fadeStep per sample; it is skipped only at steady full gain.
        if (gain != target || target < 1.0f)
        {
            auto* left = sourceBuffer.getWritePointer (0);
            auto* right = sourceBuffer.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
            {
                gain = target > gain ? std::min (target, gain + fadeStep) : std::max (target, gain - fadeStep);
                left[i] *= gain;
                right[i] *= gain;
            }
        }
    }

    if (audio == nullptr)
        return;

    const auto length = audio->getLength();
    const auto latency = latencyInFileSamples();

    // Past the end (outside a loop), once the processor has given back the last sample: stop, and
    // wait at the start.
    if (fileActive && readPosition >= length + latency + 1)
    {
        // The end counts the latency in file samples plus one, e.g. length 1000 and latency 64
        // stop once readPosition reaches 1065.
        playing = false;
        gain = 0.0f;
        moveTo (0);
    }

    // Lags readPosition by the latency but never goes before segmentStart, so just after a loop
    // wrap it shows the loop start, not positions outside the loop.
    heardPosition = juce::jlimit ((juce::int64) 0, length, std::max (segmentStart, readPosition - latency));
}

void FilePlayer::readFile (int numSamples)
{
    // At equal rates samples are copied straight into the block.
    if (ratio == 1.0)
    {
        walk (numSamples, &sourceBuffer, 0, true);
        return;
    }

    // The interpolator takes what it needs of the samples ahead and says how many it used.
    const auto maxChunk = std::max (1, (int) ((scratchLength - 4) / ratio));

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, maxChunk);
        const auto ahead = std::min (scratchLength, (int) std::ceil ((double) count * ratio) + 2);
        // Peeks ahead without moving, then advances by the count the interpolators consumed, taken
        // from the second channel's call.
        walk (ahead, &scratch, 0, false);
        int used = 0;

        for (int ch = 0; ch < 2; ++ch)
            used = interpolators[(size_t) ch].process (ratio, scratch.getReadPointer (ch),
                                                       sourceBuffer.getWritePointer (ch, done), count);

        walk (used, nullptr, 0, true);
        sourceBuffer.applyGain (done, count, interpolatorGainCorrection());
        done += count;
    }
}

void FilePlayer::walk (int numSamples, juce::AudioBuffer<float>* destination, int destinationOffset, bool advance)
{
    const auto length = audio != nullptr ? audio->getLength() : 0;
    const auto numFileChannels = audio != nullptr ? audio->samples.getNumChannels() : 0;
    auto position = readPosition;
    auto start = segmentStart;

    for (int done = 0; done < numSamples;)
    {
        // Wraps only while inside the loop; a position already past region.end plays on to the
        // file's end.
        const bool wraps = loopingNow && position < region.end;
        const auto stop = wraps ? region.end : length;
        const auto run = (int) std::min ((juce::int64) (numSamples - done), std::max ((juce::int64) 0, stop - position));

        if (run > 0)
        {
            // A mono file plays on both channels.
            if (destination != nullptr)
                for (int ch = 0; ch < 2; ++ch)
                    destination->copyFrom (ch, destinationOffset + done, audio->samples, std::min (ch, numFileChannels - 1),
                                           (int) position, run);

            position += run;
            done += run;

            // Reaching region.end jumps to region.start and begins a new segment there.
            if (wraps && position == region.end)
                position = start = region.start;
        }
        else
        {
            // Past the end, silence is written but the position still moves, so fillSource can
            // count the latency out before stopping.
            if (destination != nullptr)
                destination->clear (destinationOffset + done, numSamples - done);

            position += numSamples - done;
            done = numSamples;
        }
    }

    // With advance false the samples are only peeked at, and the read state stays put.
    if (advance)
    {
        readPosition = position;
        segmentStart = start;
    }
}

void FilePlayer::moveTo (juce::int64 position) noexcept
{
    const auto length = audio != nullptr ? audio->getLength() : 0;
    // Clamped to the file; the interpolators are reset so no history from the old position carries
    // over.
    readPosition = segmentStart = juce::jlimit ((juce::int64) 0, length, position);

    for (auto& interpolator : interpolators)
        interpolator.reset();
}

juce::int64 FilePlayer::latencyInFileSamples() const noexcept
{
    const auto* processor = player.getCurrentProcessor();
    const auto processorLatency = processor != nullptr ? processor->getLatencySamples() : 0;
    const auto interpolatorLatency = ratio != 1.0 ? (double) juce::WindowedSincInterpolator::getBaseLatency() : 0.0;
    // Processor latency is in device samples and scales by the ratio into file samples, e.g. 64 at
    // ratio 0.5 (24 kHz file, 48 kHz device) is 32, plus the sinc's base latency when resampling.
    return (juce::int64) std::llround ((double) processorLatency * ratio + interpolatorLatency);
}
} // namespace Kestrin
