#include "AudioFiles.h"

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
enum class Container
{
    wav,
    aiff,
    flac,
    unknown
};

Container containerFor (const juce::String& extension)
{
    const auto e = extension.toLowerCase().trimCharactersAtStart (".");

    if (e == "wav" || e == "wave")
        return Container::wav;

    if (e == "aif" || e == "aiff")
        return Container::aiff;

    if (e == "flac")
        return Container::flac;

    return Container::unknown;
}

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

juce::String nameOf (Container container)
{
    switch (container)
    {
        case Container::wav:  return "WAV";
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
        case SampleFormat::int16:   return { 16, false };
        case SampleFormat::float32: return { 32, true };
        case SampleFormat::int24:
        case SampleFormat::sameAsInput: break;
    }

    return { 24, false };
}
// The size of a file of no samples as our writer makes it, or -1 when it refuses these settings.
juce::int64 emptyFileSize (const juce::String& extension, double sampleRate, int numChannels, const SampleEncoding& encoding)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    auto writer = createWriter (extension, stream, sampleRate, numChannels, encoding);

    if (writer == nullptr)
        return -1;

    writer.reset();
    return (juce::int64) bytes.getSize();
}

// The header the framework's WAV writer gives float samples holds a plain 16-byte fmt chunk,
// which the format allows for integer samples alone. This stream keeps the header as the writer
// writes it and, when the writer is done, puts an 18-byte fmt chunk (with its empty extension)
// and a fact chunk in its place, in the room the writer leaves for an RF64 header:
// RIFF, WAVE, JUNK (52 bytes), fmt (16), data becomes RIFF, WAVE, JUNK (38), fmt (18), fact (4),
// data, and the samples stay where they are. Not the extensible header: sox warns of a missing
// extension on every extensible float file. An RF64 header is extensible already.
class FloatWavHeader final : public juce::OutputStream
{
public:
    explicit FloatWavHeader (std::unique_ptr<juce::OutputStream> streamToUse) : stream (std::move (streamToUse)) {}

    ~FloatWavHeader() override
    {
        if (const auto replacement = floatHeader(); stream != nullptr && ! replacement.isEmpty() && stream->setPosition (0))
            stream->write (replacement.getData(), replacement.getSize());
    }

    // The stream it was given, for a writer that could not be made.
    std::unique_ptr<juce::OutputStream> giveBack()
    {
        written.fillWith (0);
        return std::move (stream);
    }

    void flush() override { stream->flush(); }
    bool setPosition (juce::int64 position) override { return stream->setPosition (position); }
    juce::int64 getPosition() override { return stream->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (const auto position = stream->getPosition(); position < headerSize)
            written.copyFrom (data, (int) position, std::min (numBytes, (size_t) (headerSize - position)));

        return stream->write (data, numBytes);
    }

private:
    static constexpr int headerSize = 104;

    juce::MemoryBlock floatHeader() const
    {
        const auto* bytes = static_cast<const char*> (written.getData());
        const auto at = [bytes] (int offset, const char* id) { return std::memcmp (bytes + offset, id, 4) == 0; };

        if (! (at (0, "RIFF") && at (12, "JUNK") && juce::ByteOrder::littleEndianInt (bytes + 16) == 52 && at (72, "fmt ")
               && juce::ByteOrder::littleEndianInt (bytes + 76) == 16 && juce::ByteOrder::littleEndianShort (bytes + 80) == 3
               && at (96, "data")))
            return {};

        const auto blockAlign = juce::ByteOrder::littleEndianShort (bytes + 92);
        const auto dataSize = juce::ByteOrder::littleEndianInt (bytes + 100);

        juce::MemoryOutputStream out;
        out.write (bytes, 12); // RIFF, its size (the file's is unchanged), WAVE
        out.write ("JUNK", 4);
        out.writeInt (38);
        out.writeRepeatedByte (0, 38);
        out.write ("fmt ", 4);
        out.writeInt (18);
        out.write (bytes + 80, 16); // IEEE float, channels, rate, bytes a second, block size, bits a sample
        out.writeShort (0);         // the extension's size
        out.write ("fact", 4);
        out.writeInt (4);
        out.writeInt (blockAlign > 0 ? (int) (dataSize / blockAlign) : 0); // sample frames
        out.write (bytes + 96, 8); // data and its size
        jassert (out.getDataSize() == headerSize);
        return out.getMemoryBlock();
    }

    std::unique_ptr<juce::OutputStream> stream;
    juce::MemoryBlock written { headerSize, true };
};

// What the chunk headers of a WAV, RF64 or AIFF file say: where the samples start and how
// they are stored.
struct SampleData
{
    juce::int64 offset = -1;  // where the samples start; -1 when not a WAV, RF64 or AIFF file
    bool sizeUnknown = false; // a WAV data size of 0xFFFFFFFF
    bool isAiff = false;
    int bitsPerSample = 0;
    juce::uint32 wavFormat = 0;   // 1 integer, 3 float (the extensible format's sub-format read through)
    juce::String aiffCompression; // "NONE", "sowt", "fl32", "fl64" ... for AIFF-C; "" for plain AIFF
};

// Where the samples of a WAV, RF64 or AIFF file start and how they are stored, read from its
// chunk headers.
SampleData findSampleData (juce::InputStream& in)
{
    const auto is = [] (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; };
    char header[12] {};

    if (in.read (header, 12) != 12)
        return {};

    const bool plainWav = is (header, "RIFF") && is (header + 8, "WAVE");
    const bool wav = plainWav || (is (header, "RF64") && is (header + 8, "WAVE"));
    const bool aiff = is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC"));
    SampleData found;
    found.isAiff = aiff;

    for (juce::int64 position = 12; (wav || aiff) && in.setPosition (position);)
    {
        char id[4] {};

        if (in.read (id, 4) != 4)
            break;

        const auto size = (juce::uint32) (wav ? in.readInt() : in.readIntBigEndian());

        if (wav && is (id, "fmt ") && size >= 16)
        {
            found.wavFormat = (juce::uint16) in.readShort();
            in.skipNextBytes (12); // channels, rate, bytes per second, block size
            found.bitsPerSample = (juce::uint16) in.readShort();

            if (found.wavFormat == 0xfffe && size >= 26)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                found.wavFormat = (juce::uint16) in.readShort(); // the sub-format's first two bytes
            }
        }

        if (aiff && is (id, "COMM") && size >= 18)
        {
            in.skipNextBytes (6); // channels, frames
            found.bitsPerSample = (juce::uint16) in.readShortBigEndian();
            in.skipNextBytes (10); // the rate

            if (size >= 22)
            {
                char compression[4] {};
                in.read (compression, 4);
                found.aiffCompression = juce::String (compression, 4);
            }
        }

        if (wav && is (id, "data"))
        {
            found.offset = position + 8;
            found.sizeUnknown = plainWav && size == 0xffffffffu;
            return found;
        }

        if (aiff && is (id, "SSND"))
        {
            found.offset = position + 16 + (juce::uint32) in.readIntBigEndian();
            return found;
        }

        position += 8 + (juce::int64) size + (size & 1);
    }

    return found;
}

// The format the first bytes of a file name, whatever its extension says; nullptr for none of ours.
std::unique_ptr<juce::AudioFormat> formatOf (juce::InputStream& in)
{
    const auto is = [] (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; };
    char header[12] {};

    if (in.read (header, 12) != 12)
        return nullptr;

    if ((is (header, "RIFF") || is (header, "RF64")) && is (header + 8, "WAVE"))
        return std::make_unique<juce::WavAudioFormat>();

    if (is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC")))
        return std::make_unique<juce::AiffAudioFormat>();

    // A FLAC stream may follow an ID3 tag, which its decoder skips.
    if (is (header, "fLaC") || std::memcmp (header, "ID3", 3) == 0)
        return std::make_unique<juce::FlacAudioFormat>();

    if (is (header, "OggS"))
        return std::make_unique<juce::OggVorbisAudioFormat>();

    return nullptr;
}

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

// Why the framework cannot read samples stored this way, or "" when nothing is known against them.
juce::String problemWithEncoding (const SampleData& samples)
{
    const auto bits = samples.bitsPerSample;
    const auto compression = samples.aiffCompression;
    const bool isFloat = samples.isAiff ? (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64")
                                        : samples.wavFormat == 3;
    const juce::String supported = "8, 16, 24 and 32-bit integer and 32-bit float samples are";

    if (isFloat && bits == 64)
        return "has 64-bit float samples, which are not supported (" + supported + "); convert it to 32-bit float";

    if (samples.isAiff ? (compression.isNotEmpty() && compression != "NONE" && compression != "sowt" && ! isFloat)
                       : (samples.wavFormat != 1 && ! isFloat))
        return "holds samples in an encoding that is not supported ("
               + (samples.isAiff ? "AIFF-C '" + compression + "'" : "WAV format 0x" + juce::String::toHexString ((int) samples.wavFormat).paddedLeft ('0', 4))
               + "; " + supported + ")";

    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return "has " + juce::String (bits) + "-bit " + (isFloat ? "float " : "") + "samples, which cannot be read correctly ("
               + supported + ")";

    return {};
}

// Reads a FLAC or Ogg Vorbis file through: one cut short renders what it holds, as a short WAV
// does; one damaged before its end is refused.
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
    std::snprintf (text, sizeof (text), "%g kHz", hertz / 1000.0);
    return text;
}

bool isWritableExtension (const juce::String& extension) { return containerFor (extension) != Container::unknown; }

juce::String writableExtensionsText() { return ".wav, .aiff or .flac"; }

juce::String sampleFormatProblem (const juce::String& outputExtension, SampleFormat requested)
{
    const auto container = containerFor (outputExtension);

    if (requested == SampleFormat::sameAsInput || canStore (container, encodingFor (requested)))
        return {};

    return nameOf (container) + " cannot store 32-bit float samples; use --bits 16 or 24, or a .wav output";
}

SampleEncoding chooseEncoding (const juce::String& outputExtension, SampleFormat requested,
                               const juce::AudioFormatReader& input)
{
    const auto container = containerFor (outputExtension);

    if (requested != SampleFormat::sameAsInput)
        return encodingFor (requested);

    // Lossy sources decode to 16 bits here; anything deeper than 24 bits is float or
    // 32-bit integer, which the float format keeps exactly where the container allows it.
    SampleEncoding encoding;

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

    if (container == Container::flac && emptyFileSize (outputExtension, sampleRate, numChannels, encoding) < 0)
        return "FLAC cannot store a sample rate of " + describeSampleRate (sampleRate)
               + " (its limit is 655.35 kHz); write .wav or .aiff";

    if (container != Container::wav && container != Container::aiff)
        return {};

    // The writers put a fixed header before the samples; the size fields count all but 8 bytes.
    const auto dataBytes = (juce::uint64) numSamples * (juce::uint64) numChannels * (juce::uint64) (encoding.bitsPerSample / 8);
    const auto fileBytes = (juce::uint64) emptyFileSize (outputExtension, sampleRate, numChannels, encoding) + dataBytes
                           + (dataBytes & 1);

    if (container == Container::wav && dataBytes < 0x100000000ull && fileBytes - 8 > 0xffffffffull)
        return "the output would be " + juce::String ((juce::int64) fileBytes)
               + " bytes, just below the 4 GiB of samples from which WAV switches to RF64, and too large for a plain WAV"
                 "; write .flac";

    if (container == Container::aiff && fileBytes - 8 > 0x7fffffffull)
        return "the output would be " + juce::File::descriptionOfSizeInBytes ((juce::int64) fileBytes)
               + ", more than the 2 GiB an AIFF file can hold; write .wav or .flac";

    return {};
}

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

    return "the file became shorter while it was read (from " + juce::File::descriptionOfSizeInBytes (watched->getSizeWhenOpened())
           + " to " + juce::File::descriptionOfSizeInBytes (watched->getSizeWhenShrunk()) + "), and what follows would be silent";
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::String& outputExtension,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate, int numChannels, const SampleEncoding& encoding)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto container = containerFor (outputExtension);

    switch (container)
    {
        case Container::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
        case Container::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Container::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        case Container::unknown: return nullptr;
    }

    const bool floatWav = container == Container::wav && encoding.isFloat;

    if (floatWav)
        stream = std::make_unique<FloatWavHeader> (std::move (stream));

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, encoding.bitsPerSample, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now
    else if (floatWav)
        stream = static_cast<FloatWavHeader&> (*stream).giveBack();

    return writer;
}
} // namespace Kestrin
