#include "CharacterPlot.h"
#include "CommandHelp.h"
#include "CommandLine.h"
#include "PlotCanvas.h"
#include "PowerSpectrum.h"
#include "ReadmeTables.h"
#include "RenderPlot.h"
#include "files/WaveformOverview.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "plugin/UserPresets.h"
#include "support/FolderFingerprint.h"
#include "support/FrameworkPaths.h"
#include "support/PlainSettings.h"
#include "support/Signals.h"
#include "support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;

using RunResult = KestrinTest::ToolRun;

RunResult runRenderer (const juce::StringArray& arguments)
{
    return KestrinTest::runTool (KESTRIN_RENDER_PATH, arguments);
}

std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    if (file.hasFileExtension ("aiff;aif"))
        return std::make_unique<juce::AiffAudioFormat>();

    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();

    if (file.hasFileExtension ("ogg"))
        return std::make_unique<juce::OggVorbisAudioFormat>();

    return std::make_unique<juce::WavAudioFormat>();
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 24)
{
    file.deleteFile();
    auto format = formatFor (file);
    auto stream = file.createOutputStream();
    const int quality = file.hasFileExtension ("ogg") ? 8 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String formatName;
};

Decoded readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Decoded result;

    if (reader == nullptr)
        return result;

    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

int peakIndex (const juce::AudioBuffer<float>& audio, int channel)
{
    return KestrinTest::peakIndex (audio.getReadPointer (channel), audio.getNumSamples());
}

int countEntries (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); // hidden files included
}

// A WAV file whose header says how many bytes of samples follow: `claimedBytes`, of which only
// `samples` are written (16-bit stereo at 48 kHz).
void writeWavClaiming (const juce::File& file, juce::uint32 claimedBytes, const juce::AudioBuffer<float>& samples)
{
    juce::MemoryOutputStream out;
    const auto fourCC = [&] (const char* id) { out.write (id, 4); };
    fourCC ("RIFF");
    out.writeInt ((int) (claimedBytes == 0xffffffffu ? claimedBytes : claimedBytes + 36));
    fourCC ("WAVE");
    fourCC ("fmt ");
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt ((int) fs);
    out.writeInt ((int) fs * 4);
    out.writeShort (4);
    out.writeShort (16);
    fourCC ("data");
    out.writeInt ((int) claimedBytes);

    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.writeShort ((short) juce::roundToInt (samples.getSample (ch, i) * 32767.0f));

    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// A WAV file written byte by byte: any format tag and sample size (13 bits: a 16-bit file with its
// bits-per-sample field changed), with `payload` as its samples.
void writeRawWav (const juce::File& file, int formatTag, int numChannels, int bitsPerSample, const juce::MemoryBlock& payload,
                  double sampleRate = fs)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = numChannels * ((bitsPerSample + 7) / 8); // whole bytes a sample
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + payload.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) numChannels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) payload.getSize());
    out << payload;
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// Samples as 32-bit integers, interleaved, for writeRawWav (the framework writes 32 bits as float).
juce::MemoryBlock asInt32Samples (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            out.writeInt ((int) std::lrint (audio.getSample (ch, i) * 2147483647.0));

    return out.getMemoryBlock();
}

// Overwrites bytes in the middle of a file, as a failing disk or a bad copy would.
void damageBytes (const juce::File& file, juce::int64 offset)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_LT (offset + 4, (juce::int64) bytes.getSize());

    for (int i = 0; i < 4; ++i)
        bytes[(size_t) offset + (size_t) i] ^= (char) 0x5a;

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void cutFile (const juce::File& file, juce::int64 keptBytes)
{
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) keptBytes), 0);
}

// Where the first Ogg page that holds audio starts: the first whose granule position is past 0
// (the headers' pages all have 0); -1 when there is none.
juce::int64 firstAudioPage (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t at = 0; at + 14 <= bytes.getSize(); ++at)
        if (std::memcmp (data + at, "OggS", 4) == 0 && juce::ByteOrder::littleEndianInt64 (data + at + 6) > 0)
            return (juce::int64) at;

    return -1;
}

// Adds a chunk after the samples of a WAV or AIFF file (metadata as tag editors write it) and
// corrects the size of the whole.
void appendChunk (const juce::File& file, const char* id, const juce::String& text)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const bool aiff = std::memcmp (bytes.getData(), "FORM", 4) == 0;
    juce::MemoryOutputStream out;
    out << bytes;
    const auto size = (int) text.getNumBytesAsUTF8();
    out.write (id, 4);
    aiff ? out.writeIntBigEndian (size) : out.writeInt (size);
    out.write (text.toRawUTF8(), (size_t) size);

    if (size & 1)
        out.writeByte (0);

    juce::MemoryBlock whole (out.getData(), out.getDataSize());
    const auto total = (juce::uint32) whole.getSize() - 8;
    auto* sizeField = static_cast<juce::uint8*> (whole.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        sizeField[i] = (juce::uint8) (total >> (aiff ? 24 - 8 * i : 8 * i));

    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));
}

// The command line's names of the characters, in the order of their values.
const auto characters = []
{
    std::vector<juce::String> names;

    for (auto type : allSaturationTypes())
        names.push_back (juce::String (nameOf (type)).toLowerCase());

    return names;
}();

// Trace pixels: the accent orange of an output, or the light grey of an input.
bool isAccent (juce::Colour c)
{
    return c.getRed() > 150 && c.getRed() - c.getBlue() > 100;
}
bool isLit (juce::Colour c)
{
    return c.getBrightness() > 0.4f;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, bool (*matches) (juce::Colour))
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

// The pixel column in which an orange trace reaches highest: a spectrum's loudest frequency.
int highestTraceColumn (const juce::Image& image, juce::Rectangle<int> area)
{
    int bestColumn = -1, bestRow = area.getBottom();

    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < bestRow; ++y)
            if (isAccent (image.getPixelAt (x, y)))
            {
                bestRow = y;
                bestColumn = x;
                break;
            }

    return bestColumn;
}

int columnOf (juce::Rectangle<int> area, const Kestrin::Plot::Scale& scale, double value)
{
    return area.getX() + (int) std::round (scale.proportionOf (value) * area.getWidth());
}

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("kestrin-render-test");
        folder.createDirectory();
        input = folder.getChildFile ("in.wav");
        writeAudio (input, makeSine (2, 24000, 110.0, fs, 0.6f), fs);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder, input;
};
} // namespace

//==============================================================================
TEST_F (RendererTest, EachCharacterSoundsDifferentAndKeepsTheShape)
{
    std::map<juce::String, juce::AudioBuffer<float>> rendered;

    for (auto type : characters)
    {
        const auto run = runRenderer ({ input.getFullPathName(), path (type + ".wav"), "--type", type, "--drive", "60",
                                        "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.isEmpty()) << run.output;

        auto result = readAudio (folder.getChildFile (type + ".wav"));
        EXPECT_EQ (result.sampleRate, fs);
        EXPECT_EQ (result.bits, 24);
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        ASSERT_EQ (result.audio.getNumSamples(), 24000);
        EXPECT_TRUE (allFinite (result.audio));
        rendered[type] = std::move (result.audio);
    }

    const auto source = readAudio (input).audio;

    for (auto a : characters)
    {
        EXPECT_GT (maxDifference (rendered[a], source, 2, 0, 24000), 0.05f) << a;

        for (auto b : characters)
        {
            if (a < b)
            {
                EXPECT_GT (maxDifference (rendered[a], rendered[b], 2, 0, 24000), 0.02f) << a << " vs " << b;
            }
        }
    }
}

TEST_F (RendererTest, StartsAtTheGivenValuesAndLinesUpWithTheInput)
{
    // At mix 0 the output is the input through the oversampler's filters, the cuts and the
    // gain; the raw output (no compensation) matches it from the first sample: no fade-in.
    const auto run = runRenderer ({ input.getFullPathName(), path ("raw.wav"), "--mix", "0", "--output-gain", "-12", "--low-cut",
                                    "100", "--high-cut", "8000", "--no-latency-compensation", "--bits", "32f", "--render-quality",
                                    "as-quality" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto expected = readAudio (input).audio;
    FrameworkRoundTrip (expected.getNumSamples()).process (expected);
    FrameworkCuts (fs, 100.0, 8000.0).process (expected, juce::Decibels::decibelsToGain (-12.0f));

    const auto raw = readAudio (folder.getChildFile ("raw.wav"));
    EXPECT_TRUE (raw.isFloat);
    EXPECT_LT (maxDifference (raw.audio, expected, 2, 0, 480), 1e-6f);
    EXPECT_LT (maxDifference (raw.audio, expected, 2, 0, expected.getNumSamples()), 1e-6f);
}

TEST_F (RendererTest, AnImpulseComesOutAtTheSameSampleAndNothingIsLostAtTheEnds)
{
    constexpr int length = 9600, early = 1000;
    juce::AudioBuffer<float> impulses (1, length);
    impulses.clear();
    impulses.setSample (0, early, 0.8f);
    impulses.setSample (0, length - 1, 0.8f);
    const auto source = folder.getChildFile ("impulses.wav");
    writeAudio (source, impulses, fs, 32);

    // Linear settings: only the oversampler's filters and the wide-open cuts shape the impulse,
    // in every quality, at the latency they share.
    for (int quality = 0; quality < numQualities; ++quality)
    {
        const auto qualityName = juce::String (qualityNames[(size_t) quality].name).toLowerCase();
        SCOPED_TRACE (qualityName);
        // A live quality as played; Ultra as the render quality.
        const bool live = quality < numLiveQualities;
        const juce::StringArray linear { "--drive",          "0",   "--warmth",         "0",
                                         "--sub-protection", "off", "--bits",           "32f",
                                         live ? "--quality" : "--render-quality",       qualityName,
                                         live ? "--render-quality" : "--quality",       live ? "as-quality" : "standard" };
        auto aligned = linear, raw = linear;
        aligned.insert (0, source.getFullPathName());
        aligned.insert (1, path ("aligned.wav"));
        aligned.add ("--force");
        raw.insert (0, source.getFullPathName());
        raw.insert (1, path ("raw.wav"));
        raw.add ("--no-latency-compensation");
        raw.add ("--force");

        ASSERT_EQ (runRenderer (aligned).exitCode, 0);
        ASSERT_EQ (runRenderer (raw).exitCode, 0);
        auto alignedOut = readAudio (folder.getChildFile ("aligned.wav")).audio;
        auto rawOut = readAudio (folder.getChildFile ("raw.wav")).audio;

        ASSERT_EQ (alignedOut.getNumSamples(), length);
        ASSERT_EQ (rawOut.getNumSamples(), length);

        juce::AudioBuffer<float> firstHalf (alignedOut.getArrayOfWritePointers(), 1, 0, length / 2);
        juce::AudioBuffer<float> rawFirstHalf (rawOut.getArrayOfWritePointers(), 1, 0, length / 2);
        KestrinAudioProcessor processor;
        playQuality (processor, static_cast<Quality> (quality));
        processor.prepareToPlay (fs, 512);
        EXPECT_EQ (peakIndex (firstHalf, 0), early);
        EXPECT_EQ (peakIndex (rawFirstHalf, 0) - peakIndex (firstHalf, 0), processor.getLatencySamples());

        // The impulse on the very last input sample still reaches the aligned output's end,
        // where it starts exactly as the early one did.
        EXPECT_GT (std::abs (alignedOut.getSample (0, early)), 0.1f);
        EXPECT_NEAR (alignedOut.getSample (0, length - 1), alignedOut.getSample (0, early), 1e-4f);
    }
}

TEST_F (RendererTest, ReadsAndWritesEveryFormatWithTheRightDepth)
{
    const auto stereo = makeSine (2, 12000, 330.0, 44100.0, 0.4f);

    struct Case
    {
        const char* inputName;
        int inputBits;
        const char* outputName;
        juce::StringArray extra;
        int expectedBits;
        bool expectedFloat;
        bool integerInput = false; // 32-bit integer samples, where the framework writes 32 bits as float
    };

    // What the README promises: 16 and 24 bits kept, 8 bits raised to 16, float and 32-bit
    // integers as float where the format has it and 24-bit where it does not.
    const Case cases[] = {
        { "a.wav", 16, "a16.wav", {}, 16, false },
        { "eight.wav", 8, "eight-out.wav", {}, 16, false },
        { "int32.wav", 32, "int32-out.wav", {}, 32, true, true },
        { "int32b.wav", 32, "int32.flac", {}, 24, false, true },
        { "b.aiff", 24, "b.flac", {}, 24, false },
        { "c.flac", 16, "c.aiff", {}, 16, false },
        { "d.wav", 32, "d-out.wav", {}, 32, true },
        { "e.wav", 32, "e.flac", {}, 24, false },
        { "f.ogg", 16, "f.wav", {}, 32, true }, // Vorbis decodes to float
        { "g.wav", 16, "g-out.wav", { "--bits", "32f" }, 32, true },
        { "h.wav", 32, "h.aiff", { "--bits", "16" }, 16, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputName);

        if (c.integerInput)
            writeRawWav (folder.getChildFile (c.inputName), 1, 2, 32, asInt32Samples (stereo), 44100.0);
        else
            writeAudio (folder.getChildFile (c.inputName), stereo, 44100.0, c.inputBits);

        juce::StringArray arguments { path (c.inputName), path (c.outputName), "--drive", "30", "--quiet" };
        arguments.addArray (c.extra);
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto result = readAudio (folder.getChildFile (c.outputName));
        EXPECT_EQ (result.sampleRate, 44100.0);
        EXPECT_EQ (result.audio.getNumChannels(), 2);
        EXPECT_EQ (result.audio.getNumSamples(), 12000);
        EXPECT_EQ (result.bits, c.expectedBits);
        EXPECT_EQ (result.isFloat, c.expectedFloat);
        EXPECT_GT (result.audio.getRMSLevel (0, 0, 12000), 0.1f);
    }

    // Lossless round trips agree with each other to the last bit of 16-bit audio.
    const auto viaWav = readAudio (folder.getChildFile ("a16.wav")).audio;
    const auto viaFlacAiff = readAudio (folder.getChildFile ("c.aiff")).audio;
    EXPECT_LT (maxDifference (viaWav, viaFlacAiff, 2, 0, 12000), 1.0f / 32768.0f);
}

TEST_F (RendererTest, MonoStaysMono)
{
    const auto monoInput = folder.getChildFile ("mono.wav");
    writeAudio (monoInput, makeSine (1, 9600, 440.0, 44100.0, 0.5f), 44100.0, 16);
    const auto run = runRenderer ({ monoInput.getFullPathName(), path ("mono-out.wav"), "--type=tube", "--drive=80" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto result = readAudio (folder.getChildFile ("mono-out.wav"));
    EXPECT_EQ (result.audio.getNumChannels(), 1);
    EXPECT_EQ (result.audio.getNumSamples(), 9600);
    EXPECT_EQ (result.sampleRate, 44100.0);
    EXPECT_EQ (result.bits, 16);
}

//==============================================================================
TEST_F (RendererTest, RefusalsNameTheProblemAndChangeNothing)
{
    const auto file = [this] (const char* name) { return folder.getChildFile (name); };
    file ("notes.wav").replaceWithText ("this is not audio");
    writeAudio (file ("quad.wav"), makeNoise (4, 4800), fs);
    writeAudio (file ("second.aiff"), makeSine (2, 4800, 220.0, fs, 0.3f), fs, 16);
    writeAudio (file ("low-rate.wav"), makeSine (1, 400, 220.0, 4000.0, 0.3f), 4000.0, 16);
    writeAudio (file ("high-rate.wav"), makeSine (1, 7056, 220.0, 705600.0, 0.3f), 705600.0, 16);
    file ("other.state").replaceWithText ("<OtherPlugin/>");
    file ("plain-file").replaceWithText ("x");
    file ("existing.wav").replaceWithText ("precious");

    // Samples stored in ways the framework would read as silence or not at all.
    writeRawWav (file ("13-bit.wav"), 1, 2, 13, juce::MemoryBlock (4800 * 4, true));
    writeRawWav (file ("double.wav"), 3, 2, 64, juce::MemoryBlock (4800 * 16, true));
    writeRawWav (file ("a-law.wav"), 6, 1, 8, juce::MemoryBlock (4800, true));

    // Compressed files with a few bytes changed halfway: the audio after them would be lost.
    writeAudio (file ("damaged.flac"), makeNoise (2, 48000, 0.3f), fs, 16);
    damageBytes (file ("damaged.flac"), file ("damaged.flac").getSize() / 2);
    writeAudio (file ("damaged.ogg"), makeSine (2, 96000, 440.0, fs, 0.3f), fs, 16);
    damageBytes (file ("damaged.ogg"), file ("damaged.ogg").getSize() / 2);
    // Cut inside its first page of audio: the headers read, and not one sample.
    writeAudio (file ("cut-early.ogg"), makeSine (2, 96000, 440.0, fs, 0.3f), fs, 16);
    ASSERT_GT (firstAudioPage (file ("cut-early.ogg")), 0);
    cutFile (file ("cut-early.ogg"), firstAudioPage (file ("cut-early.ogg")) + 40);

    for (auto name : { "empty", "d.png", "folder.wav", "rendered", "open", "locked" })
        ASSERT_TRUE (file (name).createDirectory());

    ASSERT_TRUE (input.createSymbolicLink (file ("link-to-in.wav"), false));
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (file ("link-to-null"), false));
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), path ("hard-link.wav").toRawUTF8()), 0);
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_TRUE (input.copyFileTo (file ("locked.wav")));
    ASSERT_EQ (::chmod (path ("locked.wav").toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (path ("locked").toRawUTF8(), 0555), 0);
    ASSERT_EQ (::chmod (path ("open").toRawUTF8(), 0777), 0);

    const auto out = path ("out.wav");
    const auto in = input.getFullPathName();

    // 200 MB that take no room on the disk, outside the folder whose every byte is compared.
    const juce::TemporaryFile hugeState (".state");
    ASSERT_TRUE (hugeState.getFile().create());
    cutFile (hugeState.getFile(), 200 << 20);

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
        bool unprivileged = false;
    };

    const Case cases[] = {
        // Inputs the renderer cannot use.
        { { path ("missing.wav"), out }, 1, "missing.wav: no such file" },
        { { path ("empty"), out }, 1, "empty: is a folder, not a file" },
        { { path ("pipe.wav"), out }, 1, "pipe.wav: is not a regular file" },
        { { path ("notes.wav"), out }, 1, "notes.wav: not a readable audio file" },
        { { path ("quad.wav"), out }, 1, "quad.wav: has 4 channels; only mono and stereo" },
        { { path ("low-rate.wav"), out }, 1, "low-rate.wav: its sample rate of 4 kHz is below the minimum 8 kHz" },
        { { path ("high-rate.wav"), path ("high.flac") },
          1,
          "high.flac: FLAC cannot store a sample rate of 705.6 kHz (its limit is 655.35 kHz)" },
        { { path ("locked.wav"), path ("open/out.wav") }, 1, "locked.wav: permission denied", true },
        { { in, path ("open/out.wav"), "--state", path ("locked.wav") }, 1, "locked.wav: permission denied", true },
        { { in, out, "--state", path ("other.state") }, 1, "other.state: not a Kestrin state" },
        { { in, out, "--state", path ("none.state") }, 1, "none.state: no such file" },
        { { in, out, "--state", hugeState.getFile().getFullPathName() },
          1,
          hugeState.getFile().getFileName() + ": is too large (200.0 MB) to be a Kestrin state (a few kilobytes)" },
        { { path ("13-bit.wav"), out },
          1,
          "13-bit.wav: has 13-bit samples, which cannot be read correctly (8, 16, 24 and 32-bit integer and 32-bit float samples are)" },
        { { path ("double.wav"), out }, 1, "double.wav: has 64-bit float samples, which are not supported" },
        { { path ("a-law.wav"), out }, 1, "a-law.wav: holds samples in an encoding that is not supported (WAV format 0x0006" },
        { { path ("damaged.flac"), out }, 1, "damaged.flac: is damaged: a frame fails its checksum at " },
        { { path ("damaged.ogg"), out }, 1, "damaged.ogg: is damaged: a page fails its checksum after " },
        { { path ("cut-early.ogg"), out },
          1,
          "cut-early.ogg: is damaged: it ends before its first sample, so there is nothing to render" },

        // Outputs it may not write, whatever --force says.
        { { in, in, "--force" }, 1, "in.wav: is an input of this command" },
        { { in, path ("empty/../in.wav"), "--force" }, 1, "in.wav: is an input of this command" },
        { { path ("link-to-in.wav"), in, "--force" }, 1, "in.wav: is an input of this command" },
        { { in, path ("hard-link.wav"), "--force" }, 1, "hard-link.wav: is an input of this command" },
        { { in, out, "--save-state", in, "--force" }, 1, "in.wav: is an input of this command" },
        { { in, out, "--write-demo-clip", in, "--force" }, 1, "in.wav: is an input of this command" },
        { { in, path ("second.aiff"), "-o", path ("rendered"), "--save-state", path ("second.aiff") },
          1,
          "second.aiff: is an input of this command" },
        { { "--save-state", path ("empty"), "--force" }, 1, "empty: is a folder; it is never replaced" },
        { { "--write-demo-clip", path ("empty"), "--force" }, 1, "empty: is a folder; it is never replaced" },
        { { "--plot-characters", path ("d.png"), "--force" }, 1, "d.png: is a folder; it is never replaced" },
        { { in, path ("folder.wav"), "--force" }, 1, "folder.wav: is a folder; it is never replaced" },
        { { "--save-state", path ("link-to-null"), "--force" }, 1, "link-to-null: is a symbolic link; it is never replaced" },
        { { "--save-state", path ("pipe.wav"), "--force" }, 1, "pipe.wav: is not a regular file" },
        { { "--save-state", path ("same.png"), "--plot-characters", path ("same.png") },
          1,
          "same.png: is already an output of this command" },
        { { in, "/dev/null", "--force" },
          1,
          "/dev/null: is not a regular file (a device, pipe or socket); it is never replaced" },
        { { in, path ("empty") }, 1, "empty: is a folder; it is never replaced" },
        { { in, path ("no-such-folder/out.wav") }, 1, "no-such-folder: no such folder" },
        { { in, path ("plain-file") + "/out.wav" }, 1, "plain-file: not a folder" },
        { { in, "-o", path ("existing.wav") }, 1, "existing.wav: not a folder" },
        { { in, "-o", path ("locked/rendered") }, 1, "locked: permission denied", true },
        { { in, path ("locked/out.wav") }, 1, "locked: permission denied", true },
        { { in, out, "--plot", path ("no-such-folder/plot.png") }, 1, "no-such-folder: no such folder" },

        // Nothing is written before the whole command has been checked.
        { { path ("notes.wav"), out, "--save-state", path ("new.state"), "--write-demo-clip", path ("new.wav"),
            "--plot-characters", path ("new.png") },
          1,
          "notes.wav: not a readable audio file" },
        { { in, path ("existing.wav"), "--save-state", path ("new.state") },
          1,
          "existing.wav: already exists (use --force to replace it)" },

        // Usage errors name the limit that was passed.
        { { in, path ("out.mp3") }, 2, "unknown output format '.mp3' (use .wav, .aiff or .flac)" },
        { { "--write-demo-clip", path ("demo.mp3") },
          2,
          "--write-demo-clip: '" + path ("demo.mp3") + "': unknown output format '.mp3'" },
        { { "--write-demo-clip", path ("notes.txt") }, 2, "unknown output format '.txt' (use .wav, .aiff or .flac)" },
        { { in, out, "--state", path ("a.state"), "--state", path ("b.state") }, 2, "--state is given twice" },
        { { in, out, "--drive", "10", "--drive=20" }, 2, "--drive is given twice" },
        { { in, out, "--sub-guard", "on", "--sub-protection", "off" }, 2, "--sub-protection is given twice" },
        { { in, out, "-o", path ("rendered"), "--output-dir", path ("open") }, 2, "--output-dir is given twice" },
        { { "--list-presets", in, out }, 2, "--list-presets only lists the presets; leave out " + in + " " + out },
        { { "--list-presets", "--drive", "40" }, 2, "--list-presets only lists the presets; leave out --drive" },
        { { "--list-presets", "--save-state", path ("new.state") },
          2,
          "--list-presets only lists the presets; leave out --save-state" },
        { { in, out, "--drive", "100.0001" }, 2, "--drive: 100.0001 is above the maximum 100 %" },
        { { in, out, "--output-gain=-30" }, 2, "--output-gain: -30 is below the minimum -24 dB" },
        { { in, out, "--high-cut", "25k" }, 2, "--high-cut: 25k is above the maximum 20000 Hz" },
        { { in, out, "--high-cut", "2 MHz" }, 2, "--high-cut: '2 MHz' is not a frequency (like 800, 800 Hz, 1.2k or 1.2 kHz)" },
        { { in, out, "--output-gain", "-3 dBFS" }, 2, "--output-gain: '-3 dBFS' is not a level in dB (like -3 or -3 dB)" },
        { { in, out, "--drive", "half" }, 2, "--drive: 'half' is not a percentage (like 40 or 40 %)" },
        { { in, out, "--type", "t" }, 2, "--type: 't' is not one of tape|tube|transistor|diode" },
        { { in, out, "--type", "fuzz" }, 2, "is not one of tape|tube|transistor|diode" },
        { { in, out, "--bypass", "maybe" }, 2, "'maybe' is not on or off" },
        { { in, out, "--bits", "20" }, 2, "--bits: '20' is not one of 16, 24, 32f" },
        { { in, path ("out.flac"), "--bits", "32f" }, 2, "out.flac: FLAC cannot store 32-bit float samples" },
        { { path ("second.aiff"), "-o", path ("rendered"), "--bits", "32f" },
          2,
          "second.aiff: AIFF cannot store 32-bit float samples" },
        { { in, out, "-j", "10000" }, 2, "-j: 10000 is above the maximum 256 jobs" },
        { { in, out, "-j", "0" }, 2, "-j: 0 is below the minimum 1 job" },
        { { in, out, "--jobs=two" }, 2, "--jobs: 'two' is not a whole number of jobs" },
        { { in, out, "--shimmer", "3" }, 2, "unknown option '--shimmer'" },
        { { in, out, "--force=yes" }, 2, "--force takes no value" },
        { { in, out, "--drive" }, 2, "--drive needs a value" },
        { { in }, 2, "expected INPUT and OUTPUT" },
        { { in, out, "--plot", path ("plot.jpg") }, 2, "--plot: '" + path ("plot.jpg") + "' must be a .png file" },
        { { "--plot-characters", path ("c.png"), "--plot", path ("p.png") }, 2, "--plot draws a render: give INPUT and OUTPUT" },
        { { in, path ("x.wav"), "-o", folder.getFullPathName(), "--plot", path ("p.png") }, 2, "--plot draws one file" },
        { { "--plot-characters", path ("c.svg") }, 2, "--plot-characters: '" + path ("c.svg") + "' must be a .png file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto before = fingerprint (folder);
        const auto run = c.unprivileged ? runToolUnprivileged (KESTRIN_RENDER_PATH, c.arguments) : runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << " in: " << run.output;
        EXPECT_TRUE (run.output.trim().indexOfChar ('\n') < 0 || c.exitCode == 2) << run.output; // one line
        EXPECT_EQ (fingerprint (folder), before);
    }
}

TEST_F (RendererTest, EveryWriterReplacesAnExistingFileOnlyWithForce)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* target;
    };

    const auto in = input.getFullPathName();
    const Case cases[] = {
        { { in, path ("out.wav") }, "out.wav" },
        { { "--save-state", path ("saved.state") }, "saved.state" },
        { { "--write-demo-clip", path ("demo.wav") }, "demo.wav" },
        { { "--plot-characters", path ("characters.png") }, "characters.png" },
        { { in, path ("plotted.wav"), "--plot", path ("plot.png") }, "plot.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto target = folder.getChildFile (c.target);
        target.replaceWithText ("precious");
        const auto before = fingerprint (folder);

        const auto refused = runRenderer (c.arguments);
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_EQ (refused.output.trim(),
                   "kestrin-render: " + target.getFullPathName() + ": already exists (use --force to replace it)");
        EXPECT_EQ (fingerprint (folder), before);

        auto forcedArguments = c.arguments;
        forcedArguments.add ("--force");
        const auto forced = runRenderer (forcedArguments);
        EXPECT_EQ (forced.exitCode, 0) << forced.output;
        EXPECT_GT (target.getSize(), 100);
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").isEmpty());
    }

    EXPECT_EQ (readAudio (folder.getChildFile ("out.wav")).audio.getNumSamples(), 24000);
}

TEST_F (RendererTest, BatchRendersTheRestWhenOneFails)
{
    const auto outFolder = folder.getChildFile ("out");
    outFolder.createDirectory();
    writeAudio (folder.getChildFile ("b.flac"), makeNoise (1, 4800, 0.3f), 44100.0, 16);
    writeAudio (folder.getChildFile ("c.ogg"), makeSine (2, 4800, 220.0, fs, 0.3f), fs, 16);
    folder.getChildFile ("broken.wav").replaceWithText ("RIFF but not really");

    const auto run = runRenderer ({ input.getFullPathName(), path ("broken.wav"), path ("b.flac"), path ("c.ogg"), "-o",
                                    outFolder.getFullPathName(), "-j", "2", "--type", "diode" });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("broken.wav: not a readable audio file")) << run.output;

    // One summary line for each rendered file: name, duration, peaks and time.
    for (auto name : { "in.wav  0:00.500  in -4.4 dBFS  out ", "b.flac  0:00.109  in ", "c.wav  0:00.100  in " })
        EXPECT_TRUE (run.output.contains (name)) << name << " in: " << run.output;

    EXPECT_EQ (readAudio (outFolder.getChildFile ("in.wav")).audio.getNumSamples(), 24000);
    EXPECT_EQ (readAudio (outFolder.getChildFile ("b.flac")).audio.getNumChannels(), 1);
    EXPECT_EQ (readAudio (outFolder.getChildFile ("c.wav")).audio.getNumSamples(), 4800);
    EXPECT_EQ (countEntries (outFolder), 3);
    EXPECT_FALSE (run.output.contains ("[#")); // no progress bar when stderr is not a terminal
}

TEST_F (RendererTest, TerminationSignalsLeaveNothingBehind)
{
    // Minutes of audio, so that the render is still running when the signal comes.
    const auto longInput = folder.getChildFile ("long.wav");
    {
        std::unique_ptr<juce::OutputStream> stream = longInput.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), fs, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        for (int second = 0; second < 180; ++second)
            writer->writeFromAudioSampleBuffer (makeNoise (2, (int) fs, 0.3f, second), 0, (int) fs);
    }

    const juce::StringArray arguments {
        KESTRIN_RENDER_PATH, longInput.getFullPathName(), path ("long-out.flac"), "--type", "tube", "--drive", "50", "--quiet"
    };
    std::vector<char*> argv;

    for (auto& a : arguments)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));

    argv.push_back (nullptr);
    const auto temporaryFiles = [&] { return folder.findChildFiles (juce::File::findFiles, false, ".long-out_temp*"); };

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2 })
    {
        SCOPED_TRACE (strsignal (signal));
        const auto before = fingerprint (folder);

        // As a shell starts it in the foreground: default dispositions, nothing blocked.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t all, none;
        sigfillset (&all);
        sigemptyset (&none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, &attributes, argv.data(), environ), 0);
        posix_spawnattr_destroy (&attributes);

        for (int i = 0; i < 500 && temporaryFiles().isEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        EXPECT_EQ (temporaryFiles().size(), 1);
        ::kill (pid, signal);

        int status = 0;
        bool exited = false;

        for (int i = 0; i < 1000 && ! exited; ++i)
        {
            exited = waitpid (pid, &status, WNOHANG) == pid;

            if (! exited)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        if (! exited)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }

        ASSERT_TRUE (exited) << "the renderer did not stop within 10 s of the signal";
        EXPECT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
        EXPECT_EQ (fingerprint (folder), before);
    }
}

TEST_F (RendererTest, StateFilesWithOverrides)
{
    const auto stateFile = folder.getChildFile ("hot.state");
    ASSERT_EQ (
        runRenderer ({ "--save-state", stateFile.getFullPathName(), "--type", "diode", "--drive", "80", "--mix", "70" }).exitCode,
        0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (stateFile.loadFileAsData (saved));
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).contains ("<Parameters "));

    // The state's drive is overridden; its type and mix stay.
    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("via-state.wav"), "--state", stateFile.getFullPathName(), "--drive",
                              "20" })
                   .exitCode,
               0);
    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("direct.wav"), "--type", "diode", "--drive", "20", "--mix", "70" })
                   .exitCode,
               0);
    ASSERT_EQ (
        runRenderer ({ input.getFullPathName(), path ("state-only.wav"), "--state", stateFile.getFullPathName() }).exitCode, 0);

    const auto viaState = readAudio (folder.getChildFile ("via-state.wav")).audio;
    EXPECT_EQ (maxDifference (viaState, readAudio (folder.getChildFile ("direct.wav")).audio, 2, 0, 24000), 0.0f);
    EXPECT_GT (maxDifference (viaState, readAudio (folder.getChildFile ("state-only.wav")).audio, 2, 0, 24000), 0.01f);
}

TEST_F (RendererTest, AStateWithUnusableValuesIsRestoredAsAHostWouldAndSaysWhatItChanged)
{
    // Values out of range are clamped and a value that is not a number keeps its default, as the
    // saved-state rule has it for hosts; the renderer names each on standard error.
    juce::MemoryBlock saved;
    {
        KestrinAudioProcessor processor;
        processor.getStateInformation (saved);
    }

    auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    const auto setValue = [&xml] (const char* id, const juce::String& value)
    {
        const auto at = xml.indexOf ("<PARAM id=\"" + juce::String (id) + "\" value=\"");
        ASSERT_GE (at, 0) << id;
        const auto start = xml.indexOfChar (at + 12 + (int) std::strlen (id), '"') + 1;
        xml = xml.replaceSection (start, xml.indexOfChar (start, '"') - start, value);
    };
    setValue ("drive", "500");
    setValue ("satType", "9");
    setValue ("lowCut", "-5");
    setValue ("mix", "nan");

    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
    block.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    const auto state = folder.getChildFile ("wild.state");
    ASSERT_TRUE (state.replaceWithData (block.getData(), block.getDataSize()));

    const auto run = runRenderer ({ input.getFullPathName(), path ("wild.wav"), "--state", state.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto warning = "kestrin-render: warning: " + state.getFullPathName() + ": ";

    for (const auto& line : { warning + "drive: 500 is out of range (0 to 100); using 100.0 %",
                              warning + "satType: 9 is out of range (0 to 3); using Diode",
                              warning + "lowCut: -5 is out of range (20 to 500); using 20 Hz",
                              warning + "mix: \"nan\" is not a number; using 100.0 %" })
        EXPECT_TRUE (juce::StringArray::fromLines (run.output).contains (line)) << line << " in: " << run.output;

    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("clamped.wav"), "--drive", "100", "--type", "diode", "--low-cut",
                              "20", "--quiet" })
                   .exitCode,
               0);
    EXPECT_EQ (maxDifference (readAudio (folder.getChildFile ("wild.wav")).audio,
                              readAudio (folder.getChildFile ("clamped.wav")).audio, 2, 0, 24000),
               0.0f);
}

// The options that set every value of a preset one by one, as a user would type them.
juce::StringArray optionsFor (const Kestrin::ParameterValues& values)
{
    juce::StringArray options;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = Kestrin::Parameters::table[i];
        options.add ("--" + juce::String (spec.option));

        if (spec.kind == Kestrin::Parameters::Kind::choice)
            options.add (juce::String (spec.choices[(int) values[i]]).toLowerCase());
        else if (spec.kind == Kestrin::Parameters::Kind::toggle)
            options.add (values[i] > 0.5f ? "on" : "off");
        else
            options.add (juce::String (values[i]));
    }

    return options;
}

TEST_F (RendererTest, PresetsWithOverridesFactoryAndUser)
{
    // User presets from a folder of this test's own.
    const auto dataHome = folder.getChildFile ("data");
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    const Kestrin::UserPresets user;
    auto mine = Kestrin::factoryPresets()[5].preset;
    mine.name = "My Bass";
    mine.values[0] = 42.0f;
    ASSERT_EQ (user.save (mine, false), "");
    ASSERT_TRUE (user.getFolder().getChildFile ("broken.xml").replaceWithText ("<KestrinPreset name=\"x\"/>"));

    // A file that would stand in for the settings Kestrin starts with, as the panel names them.
    auto impostor = mine;
    impostor.name = "Default";
    ASSERT_TRUE (user.fileFor ("Default").replaceWithText (Kestrin::presetToXml (impostor)->toString()));

    const auto& smash = Kestrin::factoryPresets()[2].preset;
    auto overridden = smash.values;
    overridden[3] = 35.0f; // mix

    struct Case
    {
        juce::StringArray viaPreset, direct;
    };
    const Case cases[] {
        { { "--preset", smash.name.toLowerCase(), "--mix", "35" }, optionsFor (overridden) },
        { { "--mix=35", "--preset=" + smash.name }, optionsFor (overridden) }, // the preset first, wherever it stands
        { { "--preset", "my bass" }, optionsFor (mine.values) },
        { { "--preset", "default" }, optionsFor (Kestrin::defaultValues()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.viaPreset.joinIntoString (" "));
        juce::StringArray viaPreset { input.getFullPathName(), path ("preset.wav"), "--force" },
            direct { input.getFullPathName(), path ("direct.wav"), "--force" };
        viaPreset.addArray (c.viaPreset);
        direct.addArray (c.direct);
        ASSERT_EQ (runRenderer (viaPreset).exitCode, 0);
        ASSERT_EQ (runRenderer (direct).exitCode, 0);
        EXPECT_EQ (maxDifference (readAudio (folder.getChildFile ("preset.wav")).audio,
                                  readAudio (folder.getChildFile ("direct.wav")).audio, 2, 0, 24000),
                   0.0f);
    }

    const struct
    {
        juce::StringArray arguments;
        const char* message;
    } refusals[] {
        { { "--preset", "Nope" }, "--preset: no factory or user preset is named 'Nope' (see kestrin-render --list-presets)" },
        { { "--preset", smash.name, "--state", path ("x.state") },
          "--state and --preset both give the settings to start from; use one" },
        { { "--state", path ("x.state"), "--preset", smash.name },
          "--state and --preset both give the settings to start from; use one" },
        { { "--preset", smash.name, "--preset", "my bass" }, "--preset is given twice" },
    };

    for (const auto& refusal : refusals)
    {
        juce::StringArray arguments { input.getFullPathName(), path ("refused.wav") };
        arguments.addArray (refusal.arguments);
        const auto run = runRenderer (arguments);
        EXPECT_EQ (run.exitCode, 2) << refusal.message;
        EXPECT_TRUE (run.output.contains (refusal.message)) << run.output;
        EXPECT_FALSE (folder.getChildFile ("refused.wav").exists());
    }

    const auto list = runRenderer ({ "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);

    for (const auto& entry : Kestrin::factoryPresets())
        for (const auto& text : { entry.preset.category + ":", entry.preset.name, entry.preset.intent })
            EXPECT_TRUE (list.output.contains (text)) << text;

    EXPECT_TRUE (list.output.contains ("User (" + user.getFolder().getFullPathName() + "):\n  My Bass\n"));
    EXPECT_TRUE (list.output.contains ("kestrin-render: skipped broken.xml: "));
    EXPECT_TRUE (list.output.contains ("kestrin-render: skipped default.xml: has the name of the settings Kestrin starts with"));
    unsetenv ("XDG_DATA_HOME");
}

TEST_F (RendererTest, PipesDevicesAndLinkLoopsAmongUserPresetsAreSkippedAtOnce)
{
    // A pipe would block whoever opens it for reading; a link to /dev/zero would be read without
    // end; a link to itself cannot be opened at all. Each is named and skipped, and the presets
    // beside them still work.
    const auto dataHome = folder.getChildFile ("data");
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    const Kestrin::UserPresets user;
    auto mine = Kestrin::factoryPresets()[5].preset;
    mine.name = "My Bass";
    ASSERT_EQ (user.save (mine, false), "");
    const auto presets = user.getFolder();
    ASSERT_EQ (::mkfifo (presets.getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (presets.getChildFile ("zero.xml"), false));
    ASSERT_EQ (::symlink ("loop.xml", presets.getChildFile ("loop.xml").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::StringArray lines;
    };

    const Case cases[] = {
        { { "--list-presets" },
          0,
          { "  My Bass", "kestrin-render: skipped loop.xml: is a loop of symbolic links",
            "kestrin-render: skipped pipe.xml: is not a regular file (a device, pipe or socket)",
            "kestrin-render: skipped zero.xml: is not a regular file (a device, pipe or socket)" } },
        { { input.getFullPathName(), path ("mine.wav"), "--preset", "my bass", "--quiet" }, 0, {} },
        { { input.getFullPathName(), path ("none.wav"), "--preset", "pipe" },
          2,
          { "kestrin-render: --preset: no factory or user preset is named 'pipe' (see kestrin-render --list-presets)" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runTool (KESTRIN_RENDER_PATH, c.arguments, 20000);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output);

        for (const auto& line : c.lines)
            EXPECT_TRUE (lines.contains (line)) << line << " in: " << run.output;
    }

    EXPECT_EQ (readAudio (folder.getChildFile ("mine.wav")).audio.getNumSamples(), 24000);
    unsetenv ("XDG_DATA_HOME");
}

TEST_F (RendererTest, HelpListsEveryOptionWithUnitRangeAndDefault)
{
    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output, juce::String ("kestrin-render ") + Kestrin::Product::version + "\n");

    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);

    for (auto line : { "--type TYPE",
                       "tape|tube|transistor|diode (default tape)",
                       "--drive PCT",
                       "0 to 100 % (default 0)",
                       "--warmth PCT",
                       "(default 25)",
                       "--mix PCT",
                       "(default 100)",
                       "--output-gain DB",
                       "-24 to 24 dB (default 0)",
                       "--high-cut HZ",
                       "1000 to 20000 Hz (default 20000)",
                       "--low-cut HZ",
                       "20 to 500 Hz (default 20)",
                       "on|off (default on)",
                       "--bypass on|off",
                       "on|off (default off)",
                       "--quality QUALITY",
                       "standard|high|best (default standard)",
                       "--state FILE",
                       "--preset NAME",
                       "--list-presets",
                       "--save-state FILE",
                       "--bits 16|24|32f",
                       "--no-latency-compensation",
                       "-o, --output-dir DIR",
                       "-j, --jobs N",
                       "--force",
                       "--quiet",
                       "--plot FILE.png",
                       "--plot-characters FILE.png",
                       "1 to 256",
                       "--name=VALUE",
                       "--version",
                       "--sub-protection, --sub-guard on|off",
                       "0 done",
                       "1 a file failed",
                       "2 usage error",
                       "128 + N when ended by signal N",
                       "129 hang-up",
                       "130 Ctrl-C",
                       "143 terminated" })
        EXPECT_TRUE (run.output.contains (line)) << line;
}

// The help, the manual page and the completion are written from one table, which the parser reads too.
TEST_F (RendererTest, OneOptionTableForTheParserHelpManualAndCompletion)
{
    KestrinAudioProcessor processor;
    const auto help = Kestrin::renderCommandHelp (processor.apvts);
    int options = 0;

    for (const auto& section : help.sections)
        for (const auto& option : section.options)
            for (const auto& spelling : option.spellings)
            {
                SCOPED_TRACE (spelling);
                ++options;
                const auto parsed = Kestrin::parseCommandLine ({ "in.wav", "out.wav", spelling }, processor.apvts);
                EXPECT_FALSE (parsed.usageError.startsWith ("unknown option")) << parsed.usageError;

                if (option.takesValue())
                {
                    EXPECT_EQ (parsed.usageError, spelling + " needs a value");
                }
            }

    EXPECT_GT (options, 20);
    EXPECT_EQ (Kestrin::parseCommandLine ({ "in.wav", "out.wav", "--nonsense" }, processor.apvts).usageError,
               "unknown option '--nonsense'");

    const auto manual = runRenderer ({ "--print-man-page" });
    EXPECT_EQ (manual.exitCode, 0);
    EXPECT_TRUE (manual.output.startsWith (".TH KESTRIN\\-RENDER 1")) << manual.output.substring (0, 80);

    const auto completion = runRenderer ({ "--print-completion", "bash" });
    EXPECT_EQ (completion.exitCode, 0);
    EXPECT_TRUE (completion.output.contains ("complete -o filenames -F _kestrin_render kestrin-render"));

    const auto otherShell = runRenderer ({ "--print-completion", "zsh" });
    EXPECT_EQ (otherShell.exitCode, 2);
    EXPECT_TRUE (otherShell.output.contains ("--print-completion takes one shell: bash"));

    const auto readme = runRenderer ({ "--print-readme-tables" });
    EXPECT_EQ (readme.exitCode, 0);
    EXPECT_TRUE (readme.output.contains (Kestrin::ReadmeTables::controlRows().joinIntoString ("\n")));
    EXPECT_TRUE (readme.output.contains (Kestrin::ReadmeTables::portList()));
}

// README.md says of the parameters what the tables say: a parameter added, renamed, moved or
// given another range fails here until the README follows (--print-readme-tables shows what to write).
TEST (ReadmeTables, TheReadmeSaysWhatTheParameterAndPanelTablesSay)
{
    const auto readme = juce::File (KESTRIN_README_PATH).loadFileAsString();
    juce::StringArray lines;
    lines.addLines (readme);
    const auto header = lines.indexOf ("| control | range | what it does |");
    ASSERT_GE (header, 0) << "no table of controls in README.md";

    juce::StringArray rows;

    for (int i = header + 2; i < lines.size() && lines[i].startsWith ("|"); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], "|", "");
        ASSERT_GE (cells.size(), 4) << lines[i];
        rows.add ("| " + cells[1].trim() + " | " + cells[2].trim() + " |");
    }

    EXPECT_EQ (rows.joinIntoString ("\n"), Kestrin::ReadmeTables::controlRows().joinIntoString ("\n"));

    // The LV2 paragraph wraps its lists across lines.
    const auto prose = readme.replaceCharacter ('\n', ' ');
    EXPECT_TRUE (prose.contains ("The ports are named by the parameter IDs: " + Kestrin::ReadmeTables::portList() + "."))
        << Kestrin::ReadmeTables::portList();

    for (int i = 0; i < (int) Kestrin::Parameters::table.size(); ++i)
    {
        if (Kestrin::Parameters::table[(size_t) i].kind == Kestrin::Parameters::Kind::choice)
        {
            EXPECT_TRUE (prose.contains (Kestrin::ReadmeTables::numberedChoices (i)))
                << Kestrin::ReadmeTables::numberedChoices (i);
        }
    }
}

TEST (CommandHelpText, WrapsWholeWordsAndEscapesWhatRoffWouldRead)
{
    Kestrin::CommandHelp help;
    help.program = "tool";
    help.summary = "does things";
    help.usage = { "[options] FILE" };
    help.description = ".starts with a dot and holds a back\\slash";
    help.sections.push_back (
        { "Options",
          { { { "-x", "--extra-long-option-name" }, "VALUE", juce::String::repeatedString ("wordy ", 30) + "'quoted" } } });
    help.exitStatus = { "0 done" };

    const auto text = Kestrin::formatHelp (help);
    for (const auto& line : juce::StringArray::fromLines (text))
        EXPECT_LE (line.length(), 98) << line;

    EXPECT_TRUE (text.contains ("  -x, --extra-long-option-name VALUE\n" + juce::String::repeatedString (" ", 32) + "wordy"))
        << "a heading too long for its column puts the text on the next line";

    const auto page = Kestrin::formatManPage (help, "9.9");
    EXPECT_TRUE (page.contains ("\n\\&.starts with a dot")) << "a leading dot would be a roff request";
    EXPECT_TRUE (page.contains ("back\\eslash"));
    EXPECT_TRUE (page.contains ("\\fB\\-x\\fR, \\fB\\-\\-extra\\-long\\-option\\-name\\fR \\fIVALUE\\fR"));
    EXPECT_TRUE (page.contains ("\"Kestrin 9.9\""));
}

TEST_F (RendererTest, WritesTheDemoClip)
{
    // In the format the name asks for, each holding the same 24-bit samples.
    struct Case
    {
        const char* name;
        const char* formatName;
    };

    std::vector<juce::AudioBuffer<float>> clips;

    for (const auto& c :
         { Case { "demo.wav", "WAV file" }, Case { "demo.aiff", "AIFF file" }, Case { "demo.flac", "FLAC file" } })
    {
        SCOPED_TRACE (c.name);
        const auto clip = folder.getChildFile (c.name);
        const auto run = runRenderer ({ "--write-demo-clip", clip.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        auto result = readAudio (clip);
        EXPECT_EQ (result.formatName, c.formatName);
        EXPECT_EQ (result.bits, 24);
        EXPECT_EQ (result.sampleRate, fs);
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        ASSERT_EQ (result.audio.getNumSamples(), 8 * 48000);
        EXPECT_NEAR (result.audio.getMagnitude (0, result.audio.getNumSamples()), 0.5f, 0.01f);
        clips.push_back (std::move (result.audio));
    }

    ASSERT_EQ (clips.size(), 3u);
    EXPECT_EQ (maxDifference (clips[0], clips[1], 2, 0, 8 * 48000), 0.0f);
    EXPECT_EQ (maxDifference (clips[0], clips[2], 2, 0, 8 * 48000), 0.0f);

    // Left and right differ: the chord is spread across the field.
    const auto& result = clips[0];
    juce::AudioBuffer<float> sides (1, result.getNumSamples());
    sides.copyFrom (0, 0, result, 0, 0, result.getNumSamples());
    sides.addFrom (0, 0, result, 1, 0, result.getNumSamples(), -1.0f);
    EXPECT_GT (sides.getMagnitude (0, 0, sides.getNumSamples()), 0.01f);
}

//==============================================================================
TEST (PlotData, SpectrumLevelsReadAgainstAFullScaleSine)
{
    // A sine of amplitude 0.5 peaks at -6.02 dB, whether the signal fills many frames or
    // is shorter than one; far from the tone, the Hann window leaves almost nothing.
    struct Case
    {
        int length, numChannels;
    };

    for (const auto& c : { Case { 96000, 2 }, Case { 3000, 1 } })
    {
        SCOPED_TRACE (c.length);
        Kestrin::PowerSpectrum spectrum (fs, c.numChannels, Kestrin::PowerSpectrum::orderFor (fs));
        const auto tone = 334.0 * fs / 16384.0; // on a bin, near 1 kHz
        const auto sine = makeSine (c.numChannels, c.length, tone, fs, 0.5f);

        for (int start = 0; start < c.length; start += 700)
        {
            juce::AudioBuffer<float> block (sine.getNumChannels(), std::min (700, c.length - start));

            for (int ch = 0; ch < sine.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, sine, ch, start, block.getNumSamples());

            spectrum.add (block, block.getNumSamples());
        }

        spectrum.finish();
        EXPECT_EQ (spectrum.getBinWidth(), fs / 16384.0);
        EXPECT_EQ (spectrum.getNumFrames(), c.length < 16384 ? 1 : c.length / 8192 - 1);

        const auto levels = spectrum.getDecibels();
        const auto peak = std::max_element (levels.begin(), levels.end());
        EXPECT_NEAR (*peak, -6.02f, 0.6f); // at most Hann's scalloping loss between bins
        EXPECT_NEAR ((double) (peak - levels.begin()) * spectrum.getBinWidth(), tone, spectrum.getBinWidth() * 2.0);

        if (c.length > 16384)
        {
            EXPECT_NEAR (*peak, -6.02f, 0.02f); // the tone sits on a bin
            EXPECT_LT (levels[(size_t) std::round (5000.0 / spectrum.getBinWidth())], -100.0f);
        }
    }
}

TEST (PlotData, WaveformOverviewCoversEveryColumn)
{
    // Ten samples over forty columns: each sample covers four columns, none is left empty.
    juce::AudioBuffer<float> ramp (1, 10);

    for (int i = 0; i < 10; ++i)
        ramp.setSample (0, i, 0.1f * (float) i);

    Kestrin::WaveformOverview shortFile (40, 1, 10);
    shortFile.add (ramp, 10);

    for (int column = 0; column < 40; ++column)
    {
        const auto span = shortFile.getColumn (0, column);
        ASSERT_FALSE (span.isEmpty()) << column;
        EXPECT_NEAR (span.high, 0.1f * (float) (column / 4), 1e-6f) << column;
    }

    // A thousand samples over ten columns, in blocks: each column spans its hundred samples,
    // and the last sample of the column before, so the trace stays unbroken.
    juce::AudioBuffer<float> longRamp (2, 1000);

    for (int i = 0; i < 1000; ++i)
    {
        longRamp.setSample (0, i, (float) i);
        longRamp.setSample (1, i, -(float) i);
    }

    Kestrin::WaveformOverview longFile (10, 2, 1000);

    for (int start = 0; start < 1000; start += 300)
    {
        juce::AudioBuffer<float> block (longRamp.getArrayOfWritePointers(), 2, start, std::min (300, 1000 - start));
        longFile.add (block, block.getNumSamples());
    }

    EXPECT_EQ (longFile.getColumn (0, 0).low, 0.0f);
    EXPECT_EQ (longFile.getColumn (0, 3).low, 299.0f);
    EXPECT_EQ (longFile.getColumn (0, 3).high, 399.0f);
    EXPECT_EQ (longFile.getColumn (1, 9).low, -999.0f);
    EXPECT_EQ (longFile.getPeak(), 999.0f);
}

TEST_F (RendererTest, PlotShowsTheWaveformsAndTheSpectrumOfTheRender)
{
    // A loud 1 kHz tone for the first half, silence for the second.
    auto halfTone = makeSine (2, 48000, 1000.0, fs, 0.7f);
    halfTone.clear (24000, 24000);
    const auto source = folder.getChildFile ("half.wav");
    writeAudio (source, halfTone, fs);
    const auto plotFile = folder.getChildFile ("plot.png");

    const auto run = runRenderer ({ source.getFullPathName(), path ("half-out.wav"), "--type", "tube", "--drive", "40", "--plot",
                                    plotFile.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readAudio (folder.getChildFile ("half-out.wav")).audio.getNumSamples(), 48000);

    const auto image = juce::ImageFileFormat::loadFrom (plotFile);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), Kestrin::RenderPlot::width);
    EXPECT_EQ (image.getHeight(), Kestrin::RenderPlot::height);
    EXPECT_EQ (Kestrin::RenderPlot::width, 1200);
    EXPECT_EQ (Kestrin::RenderPlot::height, 800);

    // Each lane of each waveform is filled where the tone plays and a hairline where it is silent.
    for (auto [area, matches] : { std::pair { Kestrin::RenderPlot::inputWaveformArea(), &isLit },
                                  std::pair { Kestrin::RenderPlot::outputWaveformArea(), &isAccent } })
    {
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto laneArea = area.withHeight (area.getHeight() / 2).translated (0, lane * area.getHeight() / 2);
            const auto loud = laneArea.withX (area.getX() + area.getWidth() / 4).withWidth (1);
            const auto silent = laneArea.withX (area.getX() + area.getWidth() * 3 / 4).withWidth (1);
            EXPECT_GT (countPixels (image, loud, matches), laneArea.getHeight() / 2) << lane;
            EXPECT_LE (countPixels (image, silent, matches), 2) << lane;
        }
    }

    // The spectrum peaks at the tone's column of the 20 Hz to 24 kHz log axis.
    const auto spectrum = Kestrin::RenderPlot::spectrumArea();
    const Kestrin::Plot::Scale hertz { Kestrin::RenderPlot::lowestHz, fs / 2.0, true };
    EXPECT_NEAR (highestTraceColumn (image, spectrum), columnOf (spectrum, hertz, 1000.0), 2);
}

TEST_F (RendererTest, CharactersPlotShowsEveryCharacterDifferently)
{
    const auto plotFile = folder.getChildFile ("characters.png");
    const auto run = runRenderer ({ "--plot-characters", plotFile.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (plotFile);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), Kestrin::CharacterPlot::width);
    EXPECT_EQ (image.getHeight(), Kestrin::CharacterPlot::height);

    const Kestrin::Plot::Scale hertz { 0.0, Kestrin::CharacterPlot::highestHz };
    std::vector<juce::Image> panels;

    for (int i = 0; i < numSaturationTypes; ++i)
    {
        SCOPED_TRACE (characters[(size_t) i].toStdString());
        const auto transfer = Kestrin::CharacterPlot::transferArea (i);
        const auto spectrum = Kestrin::CharacterPlot::spectrumArea (i);

        // Every harmonic spectrum is loudest at the 1 kHz tone.
        EXPECT_NEAR (highestTraceColumn (image, spectrum), columnOf (spectrum, hertz, 1000.0), 2);
        EXPECT_GT (countPixels (image, transfer, &isAccent), transfer.getWidth());
        panels.push_back (image.getClippedImage (transfer).createCopy());
    }

    // No two curves look alike.
    for (int a = 0; a < numSaturationTypes; ++a)
        for (int b = a + 1; b < numSaturationTypes; ++b)
        {
            int differing = 0;

            for (int y = 0; y < panels[0].getHeight(); ++y)
                for (int x = 0; x < panels[0].getWidth(); ++x)
                    differing += isAccent (panels[(size_t) a].getPixelAt (x, y))
                                 != isAccent (panels[(size_t) b].getPixelAt (x, y));

            EXPECT_GT (differing, 200) << characters[(size_t) a] << " vs " << characters[(size_t) b];
        }
}

//==============================================================================
TEST_F (RendererTest, ReadsOnlyTheSamplesTheFileHolds)
{
    // Each file holds the same half second; the headers claim a whole second, or leave the
    // streaming placeholder. All render exactly as the half second does when its header is right.
    const auto tone = makeSine (2, 48000, 220.0, fs, 0.5f);
    juce::AudioBuffer<float> half (2, 24000);

    for (int ch = 0; ch < 2; ++ch)
        half.copyFrom (ch, 0, tone, ch, 0, 24000);

    writeWavClaiming (folder.getChildFile ("whole.wav"), 24000 * 4, half);
    writeWavClaiming (folder.getChildFile ("claims-more.wav"), 48000 * 4, half);
    writeWavClaiming (folder.getChildFile ("streamed.wav"), 0xffffffffu, half);
    writeAudio (folder.getChildFile ("whole.aiff"), half, fs, 16);
    const auto aiff = folder.getChildFile ("claims-more.aiff");
    writeAudio (aiff, tone, fs, 16);
    ASSERT_EQ (::truncate (aiff.getFullPathName().toRawUTF8(), aiff.getSize() - 24000 * 4), 0);

    const auto render = [this] (const juce::String& name)
    {
        const auto output = folder.getChildFile (name + "-out.wav");
        const auto run = runRenderer ({ path (name), output.getFullPathName(), "--drive", "40", "--quiet", "--force" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return std::pair { run.output.trim(), readAudio (output).audio };
    };

    struct Case
    {
        const char* input;
        const char* whole;    // the same samples under a true header
        juce::String warning; // empty: none
    };

    const Case cases[] = {
        { "claims-more.wav", "whole.wav",
          path ("claims-more.wav") + ": the file ends 0.500 s (24000 samples) before its header says" },
        { "claims-more.aiff", "whole.aiff",
          path ("claims-more.aiff") + ": the file ends 0.500 s (24000 samples) before its header says" },
        { "streamed.wav", "whole.wav", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto [message, rendered] = render (c.input);
        const auto expected = render (c.whole).second;
        EXPECT_EQ (message, c.warning.isEmpty() ? juce::String()
                                                : "kestrin-render: warning: " + c.warning + "; rendering the 0.500 s it holds");
        ASSERT_EQ (rendered.getNumSamples(), 24000);
        ASSERT_EQ (expected.getNumSamples(), 24000);
        EXPECT_EQ (maxDifference (rendered, expected, 2, 0, 24000), 0.0f);
    }
}

TEST_F (RendererTest, CompressedFilesCutShortRenderWhatTheyHoldWithAWarning)
{
    // Two seconds of noise, the file cut in the middle: what still decodes is rendered, exactly as
    // a WAV of those samples renders, and the warning says how much is left (and, where the
    // header tells, how much is missing).
    const auto noise = makeNoise (2, 96000, 0.3f);

    for (const auto* name : { "cut.flac", "cut.ogg" })
    {
        SCOPED_TRACE (name);
        const auto cut = folder.getChildFile (name);
        writeAudio (cut, noise, fs, 16);
        const auto whole = readAudio (cut).audio;
        cutFile (cut, cut.getSize() / 2);

        const auto output = folder.getChildFile (juce::String (name) + ".wav");
        const auto run = runRenderer ({ cut.getFullPathName(), output.getFullPathName(), "--drive", "40", "--quiet", "--bits",
                                        "32f" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = readAudio (output).audio;
        const auto held = rendered.getNumSamples();
        EXPECT_GT (held, 96000 * 4 / 10);
        EXPECT_LT (held, 96000 * 6 / 10);

        const auto seconds = [] (int samples) { return juce::String ((double) samples / fs, 3) + " s"; };
        const auto warning = "kestrin-render: warning: " + cut.getFullPathName()
                             + (cut.hasFileExtension ("flac")
                                    ? ": the file ends " + seconds (96000 - held) + " (" + juce::String (96000 - held)
                                          + " samples) before its header says"
                                    : juce::String (
                                        ": the file is cut short (its stream has no end, and it does not say how long it was)"))
                             + "; rendering the " + seconds (held) + " it holds";
        EXPECT_EQ (run.output.trim(), warning);

        juce::AudioBuffer<float> prefix (2, held);

        for (int ch = 0; ch < 2; ++ch)
            prefix.copyFrom (ch, 0, whole, ch, 0, held);

        const auto same = folder.getChildFile (juce::String (name) + "-prefix.wav");
        writeAudio (same, prefix, fs, 32);
        ASSERT_EQ (runRenderer ({ same.getFullPathName(), path ("prefix-out.wav"), "--drive", "40", "--quiet", "--bits", "32f",
                                  "--force" })
                       .exitCode,
                   0);
        const auto expected = readAudio (folder.getChildFile ("prefix-out.wav")).audio;
        ASSERT_EQ (expected.getNumSamples(), held);
        EXPECT_EQ (maxDifference (rendered, expected, 2, 0, held), 0.0f);
    }
}

TEST_F (RendererTest, AChunkAfterTheSamplesChangesNothing)
{
    // Tag editors add metadata after the samples (LIST in WAV, "ID3 " in AIFF); an odd count of
    // 8-bit samples puts a pad byte before it. Each renders exactly as the file without it.
    struct Case
    {
        const char* name;
        int numChannels, numSamples, bits;
        const char* chunk;
    };

    const Case cases[] = {
        { "tagged.wav", 2, 24000, 24, "LIST" },
        { "tagged.aiff", 2, 24000, 16, "ID3 " },
        { "odd.wav", 1, 24001, 8, "LIST" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plain = folder.getChildFile (juce::String ("plain-") + c.name);
        const auto tagged = folder.getChildFile (c.name);
        writeAudio (plain, makeSine (c.numChannels, c.numSamples, 220.0, fs, 0.5f), fs, c.bits);
        ASSERT_TRUE (plain.copyFileTo (tagged));
        appendChunk (tagged, c.chunk, "INFOISFT Kestrin test metadata, long enough to read as many samples");

        const auto render = [this] (const juce::File& source)
        {
            const auto output = folder.getChildFile (source.getFileName() + "-out.wav");
            const auto run = runRenderer ({ source.getFullPathName(), output.getFullPathName(), "--drive", "40", "--quiet",
                                            "--bits", "32f" });
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (run.output, "");
            return readAudio (output).audio;
        };

        const auto expected = render (plain);
        const auto rendered = render (tagged);
        ASSERT_EQ (expected.getNumSamples(), c.numSamples);
        ASSERT_EQ (rendered.getNumSamples(), c.numSamples);
        EXPECT_EQ (maxDifference (rendered, expected, c.numChannels, 0, c.numSamples), 0.0f);
    }
}

TEST_F (RendererTest, TakesValuesAsHostsAndThePanelSpellThem)
{
    // What the README says hosts take, and the panel's own words.
    namespace ID = Kestrin::Parameters::ID;
    KestrinAudioProcessor processor;

    struct Case
    {
        juce::StringArray spelled;
        const char* parameterID;
        float value;
    };

    const Case cases[] = {
        { { "--output-gain", "-3 dB" }, ID::outputGain, -3.0f },
        { { "--output-gain", "-3dB" }, ID::outputGain, -3.0f },
        { { "--output-gain=+1.5 db" }, ID::outputGain, 1.5f },
        { { "--high-cut", "1k" }, ID::highCut, 1000.0f },
        { { "--high-cut", "1.2kHz" }, ID::highCut, 1200.0f },
        { { "--low-cut", "80 Hz" }, ID::lowCut, 80.0f },
        { { "--drive", "50%" }, ID::drive, 50.0f },
        { { "--mix=62.5 %" }, ID::mix, 62.5f },
        { { "--sub-guard", "off" }, ID::subProtection, 0.0f },
        { { "--type", "trans" }, ID::saturationType, 2.0f },
        { { "--type", "TUBE" }, ID::saturationType, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spelled.joinIntoString (" "));
        juce::StringArray arguments { "in.wav", "out.wav" };
        arguments.addArray (c.spelled);
        const auto parsed = Kestrin::parseCommandLine (arguments, processor.apvts);
        ASSERT_EQ (parsed.usageError, "");
        ASSERT_EQ (parsed.request.settings.parameterValues.size(), 1u);
        EXPECT_EQ (parsed.request.settings.parameterValues[0].parameterID, c.parameterID);
        EXPECT_FLOAT_EQ (parsed.request.settings.parameterValues[0].plainValue, c.value);
    }

    for (const auto& [spelled, jobs] : { std::pair { "-j1", 1 }, std::pair { "-j=3", 3 }, std::pair { "--jobs=12", 12 } })
    {
        const auto parsed = Kestrin::parseCommandLine ({ "in.wav", "out.wav", spelled }, processor.apvts);
        EXPECT_EQ (parsed.usageError, "") << spelled;
        EXPECT_EQ (parsed.request.jobs, jobs) << spelled;
    }

    // The same spellings through the program itself render what plain numbers do.
    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("spelled.wav"), "--output-gain", "-3 dB", "--high-cut", "1.2kHz",
                              "--drive", "50%", "--type", "trans", "--sub-guard", "off", "-j1", "--quiet" })
                   .exitCode,
               0);
    ASSERT_EQ (runRenderer ({ input.getFullPathName(), path ("plain.wav"), "--output-gain", "-3", "--high-cut", "1200", "--drive",
                              "50", "--type", "transistor", "--sub-protection", "off", "--quiet" })
                   .exitCode,
               0);
    const auto spelled = readAudio (folder.getChildFile ("spelled.wav")).audio;
    ASSERT_EQ (spelled.getNumSamples(), 24000);
    EXPECT_EQ (maxDifference (spelled, readAudio (folder.getChildFile ("plain.wav")).audio, 2, 0, 24000), 0.0f);
}

TEST_F (RendererTest, TheSummarySaysWhichSettingsWereUsed)
{
    // One line with every value, in the panel's words; and a hint when nothing was asked for
    // that would change the sound much.
    const auto hint = "kestrin-render: note: no sound settings were given, so the defaults were used, which barely "
                      "change the sound; try --preset NAME (see --list-presets) or --drive 40";

    struct Case
    {
        juce::StringArray options;
        juce::String settings;
        bool hinted;
    };

    const Case cases[] = {
        { {},
          "settings: Tape, drive 0.0 %, warmth 25.0 %, mix 100.0 %, output 0.0 dB, low cut 20 Hz, high cut 20.0 kHz, sub guard on, auto gain off, bypass off, quality Standard, render quality Ultra, rendered at Ultra",
          true },
        { { "--preset", "Tape Bus Glue" },
          "settings: Tape, drive 20.0 %, warmth 30.0 %, mix 100.0 %, output -3.5 dB, low cut 20 Hz, high cut 20.0 kHz, sub guard on, auto gain off, bypass off, quality Standard, render quality Ultra, rendered at Ultra",
          false },
        { { "--type", "diode", "--drive", "60", "--high-cut", "8k", "--output-gain", "2", "--bypass", "on", "--quality", "best",
            "--auto-gain", "on", "--render-quality", "as-quality" },
          "settings: Diode, drive 60.0 %, warmth 25.0 %, mix 100.0 %, output +2.0 dB, low cut 20 Hz, high cut 8.00 kHz, sub guard on, auto gain on, bypass on, quality Best, render quality As Quality, rendered at Best",
          false },
        { { "--warmth", "0", "--render-quality", "best" },
          "settings: Tape, drive 0.0 %, warmth 0.0 %, mix 100.0 %, output 0.0 dB, low cut 20 Hz, high cut 20.0 kHz, sub guard on, auto gain off, bypass off, quality Standard, render quality Best, rendered at Best",
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        juce::StringArray arguments { input.getFullPathName(), path ("summary.wav"), "--force" };
        arguments.addArray (c.options);
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_EQ (lines.indexOf (c.settings), 0) << run.output;
        EXPECT_EQ (lines.contains (hint), c.hinted) << run.output;
        EXPECT_TRUE (lines[c.hinted ? 2 : 1].startsWith ("summary.wav  0:00.500  in ")) << run.output;
    }

    EXPECT_EQ (runRenderer ({ input.getFullPathName(), path ("quiet.wav"), "--quiet" }).output, "");
}

TEST_F (RendererTest, AFullDiskIsNamedAndLeavesNothingBehind)
{
    // A 64 KiB file system in a mount namespace of the renderer's own; "ls" shows what the
    // renderer left there. A debug build of the framework prints its assertions beside the
    // renderer's lines, so only those are compared.
    if (runTool ("/usr/bin/unshare", { "-m", "true" }).exitCode != 0)
        GTEST_SKIP() << "needs a mount namespace of its own (root)";

    const auto small = folder.getChildFile ("small");
    ASSERT_TRUE (small.createDirectory());
    const auto noise = folder.getChildFile ("noise.wav");
    writeAudio (noise, makeNoise (2, 96000, 0.3f), fs, 24);

    for (const auto* name : { "out.wav", "out.aiff", "out.flac", "--plot-characters" })
    {
        SCOPED_TRACE (name);
        const bool plot = juce::String (name).startsWith ("--");
        const auto target = small.getChildFile (plot ? "characters.png" : name);
        juce::StringArray command {
            "-m",
            "sh",
            "-c",
            "mount -t tmpfs -o size=64k none \"$0\" && \"$@\"; status=$?; echo left:; ls -A \"$0\"; exit $status",
            small.getFullPathName(),
            KESTRIN_RENDER_PATH
        };
        command.addArray (plot ? juce::StringArray { "--plot-characters", target.getFullPathName() }
                               : juce::StringArray { noise.getFullPathName(), target.getFullPathName(), "--quiet" });
        const auto run = runTool ("/usr/bin/unshare", command);
        EXPECT_EQ (run.exitCode, 1);
        juce::StringArray messages;

        for (const auto& line : juce::StringArray::fromLines (run.output.upToLastOccurrenceOf ("left:", false, false)))
            if (line.startsWith ("kestrin-render:"))
                messages.add (line);

        EXPECT_EQ (messages.joinIntoString ("\n"),
                   "kestrin-render: " + target.getFullPathName() + ": cannot be written: no space left on the device");
        EXPECT_EQ (run.output.fromLastOccurrenceOf ("left:", false, false).trim(), "") << run.output;
        EXPECT_TRUE (run.output.contains ("left:")) << run.output;
    }
}

TEST_F (RendererTest, InputsAreRecognisedByTheirContentWhateverTheirName)
{
    // Each misnamed file renders exactly as the same file under its own extension; the output
    // takes the format its own name asks for.
    struct Case
    {
        const char* trueName;
        const char* misnamed;
        const char* output;
        const char* outputMagic;
    };

    const Case cases[] = {
        { "flac.flac", "flac.wav", "flac-out.wav", "RIFF" },
        { "wav.wav", "wav.flac", "wav-out.aiff", "FORM" },
        { "aiff.aiff", "aiff.ogg", "aiff-out.flac", "fLaC" },
        { "ogg.ogg", "ogg.aiff", "ogg-out.wav", "RIFF" },
    };

    const auto render = [this] (const char* name, const juce::String& output)
    {
        const auto run = runRenderer ({ path (name), path (output), "--drive", "40", "--quiet", "--bits", "24" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, "");
        return readAudio (folder.getChildFile (output)).audio;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.misnamed);
        writeAudio (folder.getChildFile (c.trueName), makeNoise (2, 9600, 0.3f), fs, 16);
        ASSERT_TRUE (folder.getChildFile (c.trueName).copyFileTo (folder.getChildFile (c.misnamed)));

        const auto expected = render (c.trueName, juce::String ("expected-") + c.output);
        const auto rendered = render (c.misnamed, c.output);
        ASSERT_EQ (expected.getNumSamples(), 9600);
        ASSERT_EQ (rendered.getNumSamples(), 9600);
        EXPECT_EQ (maxDifference (rendered, expected, 2, 0, 9600), 0.0f);

        char magic[5] {};
        juce::FileInputStream (folder.getChildFile (c.output)).read (magic, 4);
        EXPECT_STREQ (magic, c.outputMagic);
    }
}

TEST_F (RendererTest, BytesAfterTheLastOggPageAreNotTheStreams)
{
    // A tag some tools append after the page that ends the stream is not audio: the file renders
    // as it does without it. The same bytes between pages are damage, and a stream cut short is
    // still cut short with them after it.
    const auto plain = folder.getChildFile ("plain.ogg");
    writeAudio (plain, makeNoise (2, 96000, 0.3f), fs, 16); // noise: a cut in the middle leaves whole pages of audio
    juce::MemoryBlock whole;
    ASSERT_TRUE (plain.loadFileAsData (whole));
    const auto size = (juce::int64) whole.getSize();
    const auto firstPage = firstAudioPage (plain);
    ASSERT_GT (firstPage, 0);
    const juce::String tag = "TAG" + juce::String::repeatedString ("x", 125); // an ID3v1 tag's 128 bytes

    struct Case
    {
        const char* name;
        juce::int64 keptBytes, tagAt;
        int exitCode;
        juce::String message; // "": none
    };

    const Case cases[] = {
        { "tagged.ogg", size, size, 0, {} },
        { "tag-between-pages.ogg", size, firstPage, 1, ": is damaged: a page fails its checksum after " },
        { "cut-then-tagged.ogg", size / 2, size / 2, 0, ": the file is cut short (its stream has no end" },
    };

    const auto expected = [&]
    {
        EXPECT_EQ (runRenderer ({ plain.getFullPathName(), path ("plain-out.wav"), "--drive", "40", "--quiet" }).exitCode, 0);
        return readAudio (folder.getChildFile ("plain-out.wav")).audio;
    }();
    ASSERT_EQ (expected.getNumSamples(), 96000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream bytes;
        bytes.write (whole.getData(), (size_t) c.tagAt);
        bytes << tag;
        bytes.write (static_cast<const char*> (whole.getData()) + c.tagAt, (size_t) (c.keptBytes - c.tagAt));
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

        const auto output = folder.getChildFile (juce::String (c.name) + ".wav");
        const auto run = runRenderer ({ file.getFullPathName(), output.getFullPathName(), "--drive", "40", "--quiet" });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output.isEmpty(), c.message.isEmpty()) << run.output;
        EXPECT_TRUE (c.message.isEmpty() || run.output.contains (file.getFullPathName() + c.message)) << run.output;

        if (c.keptBytes == size && c.exitCode == 0)
        {
            const auto rendered = readAudio (output).audio;
            ASSERT_EQ (rendered.getNumSamples(), 96000);
            EXPECT_EQ (maxDifference (rendered, expected, 2, 0, 96000), 0.0f);
        }
    }
}

TEST_F (RendererTest, AnInputThatShrinksWhileItIsRenderedGivesNoOutput)
{
    // Another program cuts the input to a tenth while its first block is rendered: the reads
    // after it come back short, which the framework's readers would fill with silence.
    struct CutWhileRendering final : Kestrin::RenderObserver
    {
        juce::File file;
        juce::int64 keptBytes = 0;
        bool cut = false;

        void started (double, int, juce::int64) override {}
        void outputBlock (const juce::AudioBuffer<float>&, int) override {}

        void inputBlock (const juce::AudioBuffer<float>&, int) override
        {
            if (! cut)
                cut = ::truncate (file.getFullPathName().toRawUTF8(), (off_t) keptBytes) == 0;
        }
    };

    for (const auto* name : { "long.wav", "long.aiff", "long.flac", "long.ogg" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        writeAudio (file, makeNoise (2, 4 * (int) fs, 0.3f), fs, 16);
        const auto size = file.getSize();
        const auto before = countEntries (folder);

        CutWhileRendering cutter;
        cutter.file = file;
        cutter.keptBytes = size / 10;
        KestrinAudioProcessor processor;
        const Kestrin::OutputRules rules (false);
        Kestrin::RenderProgress progress;
        const auto output = folder.getChildFile (juce::String (name) + ".wav");
        const auto outcome = Kestrin::renderFile (processor, file, output, {}, rules, progress, &cutter);

        EXPECT_TRUE (cutter.cut);
        EXPECT_FALSE (outcome.succeeded);
        EXPECT_EQ (outcome.error, file.getFullPathName() + ": the file became shorter while it was read (from "
                                      + juce::File::descriptionOfSizeInBytes (size) + " to "
                                      + juce::File::descriptionOfSizeInBytes (size / 10) + "), and what follows would be silent");
        EXPECT_EQ (countEntries (folder), before); // neither the output nor its temporary file
    }
}

TEST_F (RendererTest, SamplesThatAreNotNumbersAreSilencedAndNamed)
{
    // Each renders exactly as the file with silence in their place does; the warning says how
    // many and where, and the input's peak is that of the numbers.
    struct Place
    {
        int channel, sample;
        float value;
    };

    struct Case
    {
        const char* name;
        std::vector<Place> places;
        juce::String warning, summaryEnd;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "one.wav",
          { { 1, 24000, nan } },
          ": 1 sample is not a number (NaN or infinite), at 0.500 s; rendered as silence",
          "  (1 input sample not a number: silenced)" },
        { "three.wav",
          { { 0, 24000, nan }, { 1, 24001, inf }, { 0, 30000, -inf }, { 1, 30000, -inf } },
          ": 3 samples are not numbers (NaN or infinite), from 0.500 s to 0.625 s; rendered as silence",
          "  (3 input samples not numbers: silenced)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = makeSine (2, 48000, 440.0, fs, 0.5f);
        auto silenced = audio;

        for (const auto& place : c.places)
        {
            audio.setSample (place.channel, place.sample, place.value);
            silenced.setSample (place.channel, place.sample, 0.0f);
        }

        const auto source = folder.getChildFile (c.name);
        writeAudio (source, audio, fs, 32);
        writeAudio (folder.getChildFile ("silenced.wav"), silenced, fs, 32);
        const auto output = juce::String ("out-") + c.name;
        const auto run = runRenderer ({ source.getFullPathName(), path (output), "--drive", "40" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output);
        EXPECT_TRUE (lines.contains ("kestrin-render: warning: " + source.getFullPathName() + c.warning)) << run.output;
        EXPECT_TRUE (run.output.contains (output + "  0:01.000  in -6.0 dBFS  out ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.summaryEnd + "\n")) << run.output;

        ASSERT_EQ (
            runRenderer ({ path ("silenced.wav"), path ("silenced-out.wav"), "--drive", "40", "--quiet", "--force" }).exitCode,
            0);
        const auto rendered = readAudio (folder.getChildFile (output)).audio;
        const auto expected = readAudio (folder.getChildFile ("silenced-out.wav")).audio;
        ASSERT_EQ (rendered.getNumSamples(), 48000);
        ASSERT_EQ (expected.getNumSamples(), 48000);
        EXPECT_EQ (maxDifference (rendered, expected, 2, 0, 48000), 0.0f);
    }
}

TEST_F (RendererTest, ARenderTheRunawayGuardMutedIsNotWrittenAndSaysWhere)
{
    // Half a second of a tone at -6 dBFS, then the same tone at +120 dBFS (float samples): the
    // plug-in mutes what passes +100 dBFS, as it does in a host, whole blocks at a time.
    auto audio = makeSine (2, 48000, 440.0, fs, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::multiply (audio.getWritePointer (ch, 24000), 2.0e6f, 24000);

    const auto huge = folder.getChildFile ("huge.wav");
    writeAudio (huge, audio, fs, 32);
    const auto before = fingerprint (folder);

    const auto run = runRenderer ({ huge.getFullPathName(), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (fingerprint (folder), before);
    EXPECT_FALSE (run.output.contains ("out.wav  ")) << run.output; // no summary line
    const auto start = "kestrin-render: " + huge.getFullPathName() + ": the plug-in muted ";
    const auto message = run.output.fromFirstOccurrenceOf (start, false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (message.isNotEmpty()) << run.output;
    EXPECT_TRUE (message.endsWith (" to 1.000 s) as a runaway: there it passed +100 dBFS (the input peaks at 120.0 dBFS); "
                                   "lower the input's level or the output gain"))
        << message;

    // "N samples of the output (T s, from F s to 1.000 s)": from within a block or two of the jump.
    const auto count = message.upToFirstOccurrenceOf (" samples", false, false).getLargeIntValue();
    const auto from =
        message.fromFirstOccurrenceOf ("from ", false, false).upToFirstOccurrenceOf (" s", false, false).getDoubleValue();
    EXPECT_NEAR (from, 0.5, 1024.0 / fs) << message;
    EXPECT_NEAR ((double) count, (1.0 - from) * fs, 0.001 * fs) << message;
}

TEST_F (RendererTest, NamesAsLongAsTheFolderTakesAreWritten)
{
    // 255 bytes, the most a name may have: the hidden temporary file beside it takes a shortened
    // name, cut between whole characters. One byte more is refused before anything is written.
    const auto ascii = juce::String::repeatedString ("a", 251) + ".wav";
    const auto accented = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 125) + "x.wav";
    const auto state = juce::String::repeatedString ("s", 249) + ".state";
    const auto tooLong = juce::String::repeatedString ("a", 252) + ".wav";

    for (const auto& name : { ascii, accented, state })
        ASSERT_EQ (name.getNumBytesAsUTF8(), 255u) << name;

    const auto run = runRenderer ({ input.getFullPathName(), path (ascii), "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    const auto other = runRenderer ({ input.getFullPathName(), path (accented), "--save-state", path (state), "--quiet" });
    EXPECT_EQ (other.exitCode, 0) << other.output;
    EXPECT_EQ (readAudio (folder.getChildFile (ascii)).audio.getNumSamples(), 24000);
    EXPECT_EQ (readAudio (folder.getChildFile (accented)).audio.getNumSamples(), 24000);
    EXPECT_GT (folder.getChildFile (state).getSize(), 100);
    EXPECT_EQ (countEntries (folder), 4); // the input and the three outputs, nothing else

    const auto refused = runRenderer ({ input.getFullPathName(), path (tooLong) });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.output.trim(), "kestrin-render: " + path (tooLong) + ": name too long");
    EXPECT_EQ (countEntries (folder), 4);
}

TEST_F (RendererTest, AReplacedFileKeepsItsAccessAndANewOneFollowsTheUmask)
{
    // As root the owner and group are kept too; a user without privileges cannot give them.
    const bool root = ::geteuid() == 0;
    const auto in = input.getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* target;
    };

    const Case cases[] = {
        { { in, path ("out.wav") }, "out.wav" },
        { { "--save-state", path ("saved.state") }, "saved.state" },
    };

    for (const auto& c : cases)
    {
        for (const mode_t mode : { 0600u, 0640u })
        {
            SCOPED_TRACE (juce::String (c.target) + juce::String::formatted (" %o", (unsigned int) mode));
            const auto target = folder.getChildFile (c.target);
            target.replaceWithText ("old");
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

            if (root)
            {
                ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), 65534, 65534), 0);
            }

            auto arguments = c.arguments;
            arguments.addArray ({ "--force", "--quiet" });
            const auto run = runRenderer (arguments);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            struct stat info
            {
            };
            ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_GT (info.st_size, 100); // replaced
            EXPECT_EQ (info.st_mode & 07777, mode);

            if (root)
            {
                EXPECT_EQ (info.st_uid, 65534u);
                EXPECT_EQ (info.st_gid, 65534u);
            }
        }
    }

    const auto previous = ::umask (077);
    const auto run = runRenderer ({ in, path ("new.wav"), "--quiet" });
    ::umask (previous);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    struct stat info
    {
    };
    ASSERT_EQ (::stat (path ("new.wav").toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST_F (RendererTest, StandardOutputThatCannotBeWrittenIsAnError)
{
    // As the core utilities have it: what could not be printed is a failure, said on standard error.
    if (! juce::File ("/dev/full").exists())
        GTEST_SKIP() << "needs /dev/full";

    const juce::StringArray commands[] = {
        { "--help" },
        { "--version" },
        { "--list-presets" },
        { input.getFullPathName(), path ("out.wav") },
    };

    for (const auto& arguments : commands)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runToolIntoFullDevice (KESTRIN_RENDER_PATH, arguments);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (juce::StringArray::fromLines (run.output)
                         .contains ("kestrin-render: standard output: cannot be written: no space left on the device"))
            << run.output;
    }
}

TEST_F (RendererTest, TheOutputFolderIsMadeAndAnOutputNameAmongTheInputsIsExplained)
{
    // The README's batch example writes into a folder that need not exist yet.
    const auto rendered = folder.getChildFile ("new/rendered");
    const auto made = runRenderer ({ input.getFullPathName(), "-o", rendered.getFullPathName() });
    EXPECT_EQ (made.exitCode, 0) << made.output;
    const auto lines = juce::StringArray::fromLines (made.output);
    EXPECT_TRUE (lines.contains ("kestrin-render: note: created the folder " + path ("new"))) << made.output;
    EXPECT_TRUE (lines.contains ("kestrin-render: note: created the folder " + rendered.getFullPathName())) << made.output;
    EXPECT_EQ (readAudio (rendered.getChildFile ("in.wav")).audio.getNumSamples(), 24000);

    // With -o every name is an input: one that does not exist and looks like an output is
    // explained, and the others are rendered.
    const auto mistaken = runRenderer ({ input.getFullPathName(), path ("in-warm.wav"), "-o", path ("st") });
    EXPECT_EQ (mistaken.exitCode, 1);
    EXPECT_TRUE (juce::StringArray::fromLines (mistaken.output)
                     .contains ("kestrin-render: " + path ("in-warm.wav")
                                + ": no such file (with -o every name is an input, "
                                  "and each output is named after its input; to choose the output's name, leave out -o: "
                                  "INPUT OUTPUT)"))
        << mistaken.output;
    EXPECT_EQ (readAudio (folder.getChildFile ("st/in.wav")).audio.getNumSamples(), 24000);

    // A command that renders nothing makes no folder.
    EXPECT_EQ (runRenderer ({ path ("missing.wav"), "-o", path ("never") }).exitCode, 1);
    EXPECT_FALSE (folder.getChildFile ("never").exists());
}

TEST_F (RendererTest, EveryOutputThatMayNotBeWrittenIsNamed)
{
    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    writeAudio (folder.getChildFile ("b.flac"), makeNoise (2, 4800, 0.3f), fs, 16);

    for (auto name : { "in.wav", "b.flac" })
        ASSERT_TRUE (out.getChildFile (name).replaceWithText ("precious"));

    const auto before = fingerprint (folder);
    const auto run = runRenderer ({ input.getFullPathName(), path ("b.flac"), "-o", out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    const auto refusal = [&] (const char* name)
    { return "kestrin-render: " + out.getChildFile (name).getFullPathName() + ": already exists (use --force to replace it)"; };
    EXPECT_EQ (run.output.trim(), refusal ("in.wav") + "\n" + refusal ("b.flac"));
    EXPECT_EQ (fingerprint (folder), before);
}

TEST_F (RendererTest, FloatWavCarriesTheHeaderItsSamplesNeed)
{
    // A format chunk of 18 bytes whose extension is empty, and a fact chunk with the number of
    // frames, as the WAV format asks for samples that are not integers.
    const auto mono = folder.getChildFile ("mono.wav");
    writeAudio (mono, makeSine (1, 4801, 440.0, fs, 0.5f), fs);

    for (const auto& [source, numChannels, numFrames] : { std::tuple { input, 2, 24000 }, std::tuple { mono, 1, 4801 } })
    {
        SCOPED_TRACE (numChannels);
        const auto output = folder.getChildFile ("float.wav");
        ASSERT_EQ (
            runRenderer ({ source.getFullPathName(), output.getFullPathName(), "--bits", "32f", "--quiet", "--force" }).exitCode,
            0);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (output.loadFileAsData (bytes));
        const auto* data = static_cast<const char*> (bytes.getData());
        ASSERT_EQ (std::string (data, 4), "RIFF");
        EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (data + 4), bytes.getSize() - 8);
        ASSERT_EQ (std::string (data + 8, 4), "WAVE");

        std::map<std::string, std::pair<size_t, juce::uint32>> chunks; // where each chunk's data starts, and its size

        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            const auto chunkSize = juce::ByteOrder::littleEndianInt (data + at + 4);
            chunks[std::string (data + at, 4)] = { at + 8, chunkSize };
            at += 8 + chunkSize + (chunkSize & 1);
        }

        ASSERT_EQ (chunks.count ("fmt "), 1u);
        ASSERT_EQ (chunks.count ("fact"), 1u);
        ASSERT_EQ (chunks.count ("data"), 1u);
        const auto [format, formatSize] = chunks["fmt "];
        EXPECT_EQ (formatSize, 18u);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + format), 3); // IEEE float
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + format + 2), numChannels);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + format + 14), 32); // bits a sample
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + format + 16), 0);  // the extension's size
        const auto [fact, factSize] = chunks["fact"];
        EXPECT_EQ (factSize, 4u);
        EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (data + fact), numFrames);
        EXPECT_EQ ((int) chunks["data"].second, numFrames * numChannels * 4);
        EXPECT_TRUE (chunks["fmt "].first < chunks["data"].first && fact < chunks["data"].first);

        const auto decoded = readAudio (output);
        EXPECT_TRUE (decoded.isFloat);
        EXPECT_EQ (decoded.audio.getNumSamples(), numFrames);
    }
}

TEST_F (RendererTest, OutputsTooLargeForTheirFormatAreRefusedBeforeRendering)
{
    // Sparse inputs: hours of silence that take no room on the disk.
    const juce::TemporaryFile bigFolder;
    ASSERT_TRUE (bigFolder.getFile().createDirectory());
    const auto sparseWav = [&] (const char* name, juce::uint64 dataBytes)
    {
        const auto file = bigFolder.getFile().getChildFile (name);
        writeWavClaiming (file, (juce::uint32) dataBytes, {});
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + dataBytes)), 0);
        return file.getFullPathName();
    };

    struct Case
    {
        juce::String input;
        const char* output;
        juce::String message;
    };

    const Case cases[] = {
        { sparseWav ("near-4-gib.wav", 0x100000000ull - 40), "out.wav",
          "bytes, just below the 4 GiB of samples from which WAV switches to RF64, and too large for a plain WAV; write .flac" },
        { sparseWav ("over-2-gib.wav", 0x80000000ull), "out.aiff",
          "out.aiff: the output would be 2.0 GB, more than the 2 GiB an AIFF file can hold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto before = fingerprint (folder);
        const auto run = runRenderer ({ c.input, path (c.output) });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (fingerprint (folder), before);
    }

    bigFolder.getFile().deleteRecursively();
}

TEST (OutputFormats, PastFourGibibytesAWavBecomesRF64)
{
    // 16-bit stereo, four bytes a frame; the header counts the first 8 of the file's bytes out.
    struct Case
    {
        const char* extension;
        juce::uint64 dataBytes;
        bool refused;
    };

    const Case cases[] = {
        { ".wav", 0x100000000ull - 256, false }, { ".wav", 0x100000000ull - 40, true }, { ".wav", 0x100000000ull, false },
        { ".aiff", 0x7fffff00ull, false },       { ".aiff", 0x80000000ull, true },      { ".flac", 0x400000000ull, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.extension) + " " + juce::String ((juce::int64) c.dataBytes));
        const auto problem = Kestrin::formatLimitProblem (c.extension, fs, 2, { 16, false }, (juce::int64) (c.dataBytes / 4));
        EXPECT_EQ (problem.isNotEmpty(), c.refused) << problem;
    }

    // What the renderer leaves to the writer: past 4 GiB of samples it writes RF64 headers.
    class HeaderOnly : public juce::OutputStream
    {
    public:
        juce::MemoryBlock header { 256, true };
        juce::int64 position = 0, length = 0;

        void flush() override {}
        bool setPosition (juce::int64 p) override
        {
            position = p;
            return true;
        }
        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t numBytes) override
        {
            if (position < (juce::int64) header.getSize())
                header.copyFrom (data, (int) position, std::min (numBytes, header.getSize() - (size_t) position));

            position += (juce::int64) numBytes;
            length = std::max (length, position);
            return true;
        }
    };

    HeaderOnly file;
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<Kestrin::StreamView> (file);
        auto writer = Kestrin::createWriter (".wav", stream, fs, 2, { 16, false });
        ASSERT_NE (writer, nullptr);
        constexpr int block = 1 << 16;
        std::vector<int> zeros (block, 0);
        const int* channels[] = { zeros.data(), zeros.data(), nullptr };
        const auto frames = (juce::int64) (0x100000000ull / 4) + 1;

        for (juce::int64 done = 0; done < frames; done += block)
            ASSERT_TRUE (writer->write (channels, (int) std::min ((juce::int64) block, frames - done)));
    }

    const auto* bytes = static_cast<const char*> (file.header.getData());
    EXPECT_EQ (std::string (bytes, 4), "RF64");
    EXPECT_EQ (std::string (bytes + 12, 4), "ds64");
    EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 20), file.length - 8);              // RIFF size
    EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 28), (juce::int64) 0x100000004ull); // data size
}
