#include "AudioFileReading.h"

#include "AudioFileHeaders.h"
#include "CompressedAudioCheck.h"
#include "OutputFiles.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace Kestrin
{
namespace
{
// The file a reader reads, watching for a read that comes back short of the size the file had
// when it was opened: it has shrunk since, and the framework's readers would fill what is
// missing with silence without a word.
class WatchedFileStream final : public juce::InputStream
{
public:
    explicit WatchedFileStream (const juce::File& file) : stream (file), sizeWhenOpened (stream.getTotalLength()) {}

    bool openedOk() const { return stream.openedOk(); }

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    bool isExhausted() override { return stream.isExhausted(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }

    int read (void* destination, int numBytes) override
    {
        const auto start = stream.getPosition();
        const auto count = stream.read (destination, numBytes);

        if (count < numBytes && start + std::max (count, 0) < sizeWhenOpened && sizeWhenShrunk < 0)
            sizeWhenShrunk = std::max ((juce::int64) 0, stream.getTotalLength());

        return count;
    }

    juce::int64 getSizeWhenOpened() const noexcept { return sizeWhenOpened; }
    juce::int64 getSizeWhenShrunk() const noexcept { return sizeWhenShrunk; }

private:
    juce::FileInputStream stream;
    const juce::int64 sizeWhenOpened;
    juce::int64 sizeWhenShrunk = -1;
};

// The check of a file as it is now (device, inode, size and time of its last write), made once however
// often the file is opened: a batch opens every input to check it before rendering, and each
// render opens its input again. Reading a FLAC file through costs about a fifth of a render.
CompressedAudioCheck checkOnce (const juce::File& file, const std::function<CompressedAudioCheck()>& check)
{
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return check();

    using Identity = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    const Identity identity { info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec };
    static std::mutex lock;
    static std::map<Identity, CompressedAudioCheck> checked;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = checked.find (identity); found != checked.end())
            return found->second;
    }

    const auto result = check();
    const std::lock_guard<std::mutex> guard (lock);
    checked[identity] = result;
    return result;
}

// Reads a FLAC or Ogg Vorbis file through: one cut short renders what it holds, as a short WAV
// does; one damaged before its end is refused.
void checkCompressedStream (const juce::File& file, OpenedAudio& opened)
{
    auto& reader = *opened.reader;
    const auto format = reader.getFormatName();
    CompressedAudioCheck check;

    if (format.containsIgnoreCase ("flac"))
        check = checkOnce (file, [&] { return checkFlacFile (file); });
    else if (format.containsIgnoreCase ("ogg"))
        check = checkOnce (file, [&] { return checkOggFile (file, reader.sampleRate, reader.lengthInSamples); });
    else
        return;

    if (check.damage.isNotEmpty())
    {
        opened.reader.reset();
        opened.problem = "is damaged: " + check.damage;
        return;
    }

    if (! check.cutShort)
        return;

    opened.samplesMissing = check.declaredSamples > check.readableSamples ? check.declaredSamples - check.readableSamples
                                                                          : OpenedAudio::unknownCount;
    reader.lengthInSamples = std::min (reader.lengthInSamples, check.readableSamples);
}
} // namespace

OpenedAudio openAudioFile (const juce::File& file)
{
    OpenedAudio opened;
    opened.problem = problemReading (file);

    if (opened.problem.isNotEmpty())
        return opened;

    auto stream = std::make_unique<WatchedFileStream> (file);
    const auto samples = stream->openedOk() ? findSampleData (*stream) : SampleData {};

    // Samples the framework would read as silence or noise (13 bits a sample, say), or not at
    // all, are refused for what they are.
    if (samples.offset >= 0)
    {
        if (const auto problem = problemWithEncoding (samples); problem.isNotEmpty())
        {
            opened.problem = problem;
            return opened;
        }
    }

    // The file's own first bytes say what it is: a FLAC file named .wav is read as FLAC.
    if (auto format = stream->openedOk() && stream->setPosition (0) ? formatOf (*stream) : nullptr;
        format != nullptr && stream->setPosition (0))
    {
        opened.reader.reset (format->createReaderFor (stream.get(), false));

        if (opened.reader != nullptr)
            stream.release(); // the reader owns it now
    }

    if (opened.reader == nullptr)
    {
        opened.problem = "not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)";
        return opened;
    }

    auto& reader = *opened.reader;
    const auto bytesPerFrame = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);

    if (samples.offset >= 0 && bytesPerFrame > 0)
    {
        const auto held = std::max ((juce::int64) 0, file.getSize() - samples.offset) / bytesPerFrame;

        if (! samples.sizeUnknown && held < reader.lengthInSamples)
            opened.samplesMissing = reader.lengthInSamples - held;

        if (samples.sizeUnknown || held < reader.lengthInSamples)
            reader.lengthInSamples = held;
    }
    else if (samples.offset < 0)
    {
        checkCompressedStream (file, opened);
    }

    if (opened.reader != nullptr && opened.samplesMissing != 0 && reader.lengthInSamples == 0)
    {
        opened.reader.reset();
        opened.problem = "is damaged: it ends before its first sample, so there is nothing to render";
    }

    return opened;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    return openAudioFile (file).reader;
}

juce::String shrinkingProblem (const juce::AudioFormatReader& reader)
{
    const auto* watched = dynamic_cast<const WatchedFileStream*> (reader.input);

    if (watched == nullptr || watched->getSizeWhenShrunk() < 0)
        return {};

    return "the file became shorter while it was read (from "
           + juce::File::descriptionOfSizeInBytes (watched->getSizeWhenOpened()) + " to "
           + juce::File::descriptionOfSizeInBytes (watched->getSizeWhenShrunk()) + "), and what follows would be silent";
}
} // namespace Kestrin
