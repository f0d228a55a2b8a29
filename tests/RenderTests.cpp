#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

RunResult runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { KESTRIN_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    RunResult result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct ReadResult
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
};

ReadResult readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadResult result;

    if (reader == nullptr)
        return result;

    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    return result;
}

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("kestrin-render-test");
        folder.createDirectory();
        input = folder.getChildFile ("in.wav");
        writeWav (input, makeSine (2, 24000, 110.0, 48000.0, 0.6f), 48000.0);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, input;
};
} // namespace

TEST_F (RendererTest, RendersEachCharacterToAWavOfTheSameShape)
{
    std::map<juce::String, juce::AudioBuffer<float>> rendered;

    for (auto type : { "tape", "tube", "transistor", "diode" })
    {
        const auto output = folder.getChildFile (juce::String (type) + ".wav");
        const auto run = runRenderer ({ input.getFullPathName(), output.getFullPathName(), "--type", type, "--drive", "60" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        auto result = readAudio (output);
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_EQ (result.bits, 24);
        ASSERT_EQ (result.audio.getNumChannels(), 2);
        ASSERT_EQ (result.audio.getNumSamples(), 24000);
        EXPECT_TRUE (allFinite (result.audio));
        rendered[type] = std::move (result.audio);
    }

    const auto source = readAudio (input).audio;

    for (auto a : { "tape", "tube", "transistor", "diode" })
    {
        EXPECT_GT (maxDifference (rendered[a], source, 2, 0, 24000), 0.05f) << a;

        for (auto b : { "tape", "tube", "transistor", "diode" })
        {
            if (juce::String (a) < juce::String (b))
            {
                EXPECT_GT (maxDifference (rendered[a], rendered[b], 2, 0, 24000), 0.02f) << a << " vs " << b;
            }
        }
    }
}

TEST_F (RendererTest, StartsAtTheGivenValuesWithoutAFadeIn)
{
    // At mix 0 the output is the cut-filtered input times the gain from the very first sample;
    // a render that ramped its smoothers up from the defaults would start near silence.
    const auto output = folder.getChildFile ("quiet.wav");
    const auto run = runRenderer ({ input.getFullPathName(), output.getFullPathName(), "--mix", "0", "--output-gain", "-12",
                                    "--low-cut", "100", "--high-cut", "8000" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto expected = readAudio (input).audio;
    const float gain = juce::Decibels::decibelsToGain (-12.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::dsp::IIR::Filter<float> lowCut (juce::dsp::IIR::Coefficients<float>::makeHighPass (48000.0, 100.0f, 0.707f));
        juce::dsp::IIR::Filter<float> highCut (juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 8000.0f, 0.707f));
        lowCut.reset();
        highCut.reset();

        for (int i = 0; i < expected.getNumSamples(); ++i)
            expected.setSample (ch, i, gain * highCut.processSample (lowCut.processSample (expected.getSample (ch, i))));
    }

    const auto result = readAudio (output).audio;
    EXPECT_LT (maxDifference (result, expected, 2, 0, 480), 1e-5f);
    EXPECT_LT (maxDifference (result, expected, 2, 0, expected.getNumSamples()), 1e-5f);
}

TEST_F (RendererTest, MonoStaysMono)
{
    const auto monoInput = folder.getChildFile ("mono.wav");
    writeWav (monoInput, makeSine (1, 9600, 440.0, 44100.0, 0.5f), 44100.0, 16);
    const auto output = folder.getChildFile ("mono-out.wav");
    const auto run = runRenderer ({ monoInput.getFullPathName(), output.getFullPathName(), "--type=tube", "--drive=80" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto result = readAudio (output);
    EXPECT_EQ (result.audio.getNumChannels(), 1);
    EXPECT_EQ (result.audio.getNumSamples(), 9600);
    EXPECT_EQ (result.sampleRate, 44100.0);
    EXPECT_EQ (result.bits, 16);
}

TEST_F (RendererTest, BadInputIsAClearErrorAndLeavesNoOutput)
{
    const auto output = folder.getChildFile ("out.wav");
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not audio");

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), output.getFullPathName() }, 1, "missing.wav: no such file" },
        { { notAudio.getFullPathName(), output.getFullPathName() }, 1, "notes.wav: not a readable audio file" },
        { { input.getFullPathName(), output.getFullPathName(), "--drive", "150" }, 2, "--drive: 150 is outside 0 to 100 %" },
        { { input.getFullPathName(), output.getFullPathName(), "--drive", "loud" }, 2, "'loud' is not a number" },
        { { input.getFullPathName(), output.getFullPathName(), "--type", "fuzz" }, 2, "is not one of tape|tube|transistor|diode" },
        { { input.getFullPathName(), output.getFullPathName(), "--bypass", "maybe" }, 2, "'maybe' is not on or off" },
        { { input.getFullPathName(), output.getFullPathName(), "--shimmer", "3" }, 2, "unknown option '--shimmer'" },
        { { input.getFullPathName(), output.getFullPathName(), "--drive" }, 2, "--drive needs a value" },
        { { input.getFullPathName() }, 2, "expected INPUT and OUTPUT" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (output.exists()) << c.arguments.joinIntoString (" ");
    }

    // Nothing but the two inputs is left in the folder: no temporary files either.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST_F (RendererTest, HelpListsEveryParameterWithRangeAndDefault)
{
    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);

    for (auto line : { "--drive VALUE", "0 to 100 % (default 0)", "--warmth VALUE", "(default 25)",
                       "--type VALUE", "tape|tube|transistor|diode (default tape)", "--output-gain VALUE",
                       "-24 to 24 dB", "--high-cut VALUE", "1000 to 20000 Hz (default 20000)", "--low-cut VALUE",
                       "20 to 500 Hz (default 20)", "--sub-protection VALUE", "on|off (default on)",
                       "--bypass VALUE", "on|off (default off)", "--mix VALUE" })
        EXPECT_TRUE (run.output.contains (line)) << line;
}

TEST_F (RendererTest, WritesTheDemoClip)
{
    const auto clip = folder.getChildFile ("demo.wav");
    const auto run = runRenderer ({ "--write-demo-clip", clip.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto result = readAudio (clip);
    EXPECT_EQ (result.sampleRate, 48000.0);
    EXPECT_EQ (result.audio.getNumChannels(), 2);
    EXPECT_EQ (result.audio.getNumSamples(), 8 * 48000);
    EXPECT_NEAR (result.audio.getMagnitude (0, result.audio.getNumSamples()), 0.5f, 0.01f);
    // Left and right differ: the chord is spread across the field.
    juce::AudioBuffer<float> sides (1, result.audio.getNumSamples());
    sides.copyFrom (0, 0, result.audio, 0, 0, result.audio.getNumSamples());
    sides.addFrom (0, 0, result.audio, 1, 0, result.audio.getNumSamples(), -1.0f);
    EXPECT_GT (sides.getMagnitude (0, 0, sides.getNumSamples()), 0.01f);
}
