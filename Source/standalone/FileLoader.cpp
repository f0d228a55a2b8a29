/*
 * load() stops any read under way, then run() reads on the loader's thread through the static
 * read(). read() checks the size limits, fills one in-memory buffer and the waveform overview in
 * 65,536-sample chunks, and updates the shared progress. A finished read reaches the message
 * thread through an async update; a read abandoned because the thread was told to exit posts
 * nothing. busy stays true from load() until that callback runs.
 */
#include "FileLoader.h"

#include "files/FileRenderer.h"

namespace Kestrin
{
namespace
{
// Rounds to whole minutes and splits off hours from 120 minutes up; e.g. 5,400 s gives "90 min",
// and 10,860 s (181 min) gives "3 h 1 min".
juce::String describeLength (double seconds)
{
    const auto minutes = juce::roundToInt (seconds / 60.0);
    return minutes >= 120 ? juce::String (minutes / 60) + " h " + juce::String (minutes % 60) + " min"
                          : juce::String (minutes) + " min";
}
} // namespace

FileLoader::FileLoader() : juce::Thread ("Kestrin file loader") {}

FileLoader::~FileLoader()
{
    stopThread (10000);
    cancelPendingUpdate();
}

void FileLoader::load (const juce::File& fileToLoad, std::function<void (Outcome)> whenDone)
{
    // Stopping first and dropping any posted result keeps a superseded file from ever reaching the
    // new callback.
    stopThread (10000);
    cancelPendingUpdate();
    file = fileToLoad;
    callback = std::move (whenDone);
    progress = 0.0f;
    busy = true;
    startThread();
}

void FileLoader::run()
{
    auto result = read (
        file, [this] { return threadShouldExit(); }, progress);

    // A read stopped by load() or the destructor posts nothing, so its partial outcome is dropped.
    if (threadShouldExit())
        return;

    outcome = std::move (result);
    triggerAsyncUpdate();
}

void FileLoader::handleAsyncUpdate()
{
    busy = false;

    if (callback != nullptr)
        callback (std::move (outcome));

    // Resets the moved-from outcome for the next load.
    outcome = {};
}

FileLoader::Outcome FileLoader::read (const juce::File& file, const std::function<bool()>& shouldStop,
                                      std::atomic<float>& progress)
{
    Outcome result;
    result.file = file;
    auto input = openInput (file);
    result.warning = input.warning;

    if (input.reader == nullptr)
    {
        result.error = input.error;
        return result;
    }

    auto& reader = *input.reader;
    const auto numChannels = (int) reader.numChannels;
    const auto length = reader.lengthInSamples;
    const auto bytes = length * numChannels * (juce::int64) sizeof (float);

    // Refused when the length exceeds what an int sample count can index, or the float data would
    // pass maxBytes; longest is the duration maxBytes allows, e.g. stereo at 48 kHz: 4 GiB / 8
    // bytes / 48,000 ≈ 11,185 s, shown as "3 h 6 min".
    if (length > std::numeric_limits<int>::max() || bytes > maxBytes)
    {
        const auto longest = (double) maxBytes / (double) (numChannels * (juce::int64) sizeof (float)) / reader.sampleRate;
        result.error = file.getFullPathName() + ": is too long to open here ("
                       + describeLength ((double) length / reader.sampleRate) + "; up to " + describeLength (longest)
                       + " at its rate and channels); render it with kestrin-render";
        return result;
    }

    auto audio = std::make_shared<LoadedAudio>();
    audio->file = file;
    audio->sampleRate = reader.sampleRate;
    auto overview = std::make_shared<WaveformOverview> (overviewColumns, numChannels, length);

    // An allocation the machine cannot meet becomes an error message, not the end of the app.
    try
    {
        audio->samples.setSize (numChannels, (int) length);
    }
    catch (const std::bad_alloc&)
    {
        result.error = file.getFullPathName() + ": there is not enough memory to open it ("
                       + juce::File::descriptionOfSizeInBytes (bytes) + ")";
        return result;
    }

    constexpr int chunk = 1 << 16;
    juce::AudioBuffer<float> block (numChannels, chunk);

    for (juce::int64 position = 0; position < length; position += chunk)
    {
        // A stop returns an empty outcome, with no file, audio or error.
        if (shouldStop())
            return {};

        const auto count = (int) std::min ((juce::int64) chunk, length - position);

        if (! reader.read (&block, 0, count, position, true, numChannels > 1))
        {
            result.error = file.getFullPathName() + ": read error";
            return result;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            audio->samples.copyFrom (ch, (int) position, block, ch, 0, count);

        overview->add (block, count);
        // The share of samples read so far, e.g. 131,072 of 524,288 gives 0.25.
        progress = (float) ((double) (position + count) / (double) length);
    }

    result.audio = std::move (audio);
    result.overview = std::move (overview);
    return result;
}
} // namespace Kestrin
