/*
 * Runs the kestrin-snapshot executable as a child process with different command lines and checks
 * the PNGs it writes, its exit codes and what it prints. Each test gets its own temporary folder
 * from the SnapshotTool fixture, and file() names paths inside that folder. Pixel checks take
 * fixed panel coordinates, multiply them by the scale when the drawing is larger or smaller, and
 * compare the colour found there with the theme's colours. The refusal cases fingerprint the
 * folder before and after each run, which shows that a failing command leaves every file in the
 * folder as it was.
 */
#include "files/FileRenderer.h"
#include "gui/KestrinTheme.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "plugin/UserPresets.h"
#include "support/FolderFingerprint.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>

namespace ID = Kestrin::Parameters::ID;

namespace
{
// Every test starts the tool through this helper, so the binary's path comes from the
// KESTRIN_SNAPSHOT_PATH build definition in one place. The ToolRun result carries the exit code
// and the captured output.
KestrinTest::ToolRun runSnapshot (const juce::StringArray& arguments)
{
    return KestrinTest::runTool (KESTRIN_SNAPSHOT_PATH, arguments);
}

struct SnapshotTool : public ::testing::Test
{
    // A TemporaryFile only names an unused path. SetUp makes that path a directory, and TearDown
    // removes it together with everything the test wrote into it.
    juce::TemporaryFile folder;

    // If the directory cannot be made, the ASSERT fails SetUp, and gtest then skips the test body.
    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    // This only builds a path inside the folder and creates nothing. A test either writes the file
    // itself or hands the path to the tool as an output.
    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
};

TEST_F (SnapshotTool, DrawsThePanelWithTheSettingsAndLevels)
{
    const auto lit = file ("lit.png");
    // The levels are given in the order IN_L IN_R OUT_L OUT_R, as the refusal messages below spell
    // out. So 0.5 0.5 0 0 lights both input channels and leaves the output meter dark.
    const auto run = runSnapshot ({ lit.getFullPathName(), "--type", "tube", "--drive", "60", "--levels", "0.5", "0.5", "0",
                                    "0" });
    // The tool's output is streamed into the failure message, so a non-zero exit shows the tool's
    // own complaint.
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (lit);
    ASSERT_TRUE (image.isValid());
    // 700 × 620 is the panel at scale 1. The scaled loop below multiplies both sides by each
    // scale.
    EXPECT_EQ (image.getWidth(), 700);
    EXPECT_EQ (image.getHeight(), 620);

    // TUBE is active: its face is the darkened panel colour. TAPE is not.
    EXPECT_EQ (image.getPixelAt (267 + 6, 404).getARGB(), Kestrin::Colors::panelDark.darker (0.3f).getARGB());
    EXPECT_EQ (image.getPixelAt (177 + 6, 404).getARGB(), Kestrin::Colors::panelDark.getARGB());

    // The lowest segment of the INPUT meter's left channel is lit, that of the OUTPUT meter not.
    EXPECT_EQ (image.getPixelAt (104 + 15, 437 + 85).getARGB(), juce::Colours::limegreen.getARGB());
    // The unlit segment is checked only for being dark, with brightness below 0.1, because its
    // exact colour is not pinned down here.
    EXPECT_LT (image.getPixelAt (536 + 15, 437 + 85).getBrightness(), 0.1f);

    // Every size the panel's menu offers, with the same pixels where the layout puts them.
    for (const auto scale : { 0.75f, 1.25f, 1.5f, 2.0f })
    {
        // Failures inside the loop then report which scale they came from.
        SCOPED_TRACE (scale);
        // Every pass writes to the same file name. Without --force, the second pass would be
        // refused because the file already exists, as the refusal test shows for existing.png.
        const auto scaled = file ("scaled.png");
        const auto drawn = runSnapshot ({ scaled.getFullPathName(), "--force", "--scale", juce::String (scale), "--type", "tube",
                                          "--levels", "0.5", "0.5", "0", "0" });
        ASSERT_EQ (drawn.exitCode, 0) << drawn.output;
        const auto picture = juce::ImageFileFormat::loadFrom (scaled);
        // For example, scale 0.75 gives 525 × 465 and scale 1.25 gives 875 × 775.
        EXPECT_EQ (picture.getWidth(), juce::roundToInt (700 * scale));
        EXPECT_EQ (picture.getHeight(), juce::roundToInt (620 * scale));

        // The scaled coordinate is truncated, not rounded. At 0.75 the point (273, 404) becomes
        // (204, 303), because 273 × 0.75 = 204.75.
        const auto at = [&] (float x, float y) { return picture.getPixelAt ((int) (x * scale), (int) (y * scale)); };
        EXPECT_EQ (at (267 + 6, 404).getARGB(), Kestrin::Colors::panelDark.darker (0.3f).getARGB());
        EXPECT_EQ (at (177 + 6, 404).getARGB(), Kestrin::Colors::panelDark.getARGB());
        // The middle of the lowest segment, clear of its antialiased edges at every size.
        const auto segment = at (104 + 15.5f, 437 + 87.5f);
        // A tolerance of 24 out of 255 per channel allows for the blending that non-integer scales
        // cause. The button faces above can still be compared exactly, as whole ARGB values.
        EXPECT_NEAR (segment.getGreen(), juce::Colours::limegreen.getGreen(), 24);
        EXPECT_NEAR (segment.getRed(), juce::Colours::limegreen.getRed(), 24);
    }
}

TEST_F (SnapshotTool, DrawsTheAppWindowWithAFileOpenAtThePanelsSize)
{
    const auto clip = file ("clip.wav");
    {
        // This makes one second of stereo at 48 kHz: a half-scale sine that advances 0.05 radians
        // per sample, the same on both channels.
        juce::AudioBuffer<float> audio (2, 48000);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.05f));

        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (clip);
        // The clip is written as 16-bit integer samples. The inner block ends the writer's
        // lifetime before the tool is asked to read the file.
        auto writer = Kestrin::createWriter (".wav", stream, 48000.0, 2, { 16, false });
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    // The window: the panel, the file strip above it (88 at the panel's scale), a notice when
    // there is no device (30), the title bar and the frame.
    for (const auto scale : { 1.0f, 0.75f })
    {
        SCOPED_TRACE (scale);
        const auto picture = file ("app.png");
        // --app draws the whole application window with the clip open, not just the bare panel.
        const auto run = runSnapshot ({ picture.getFullPathName(), "--force", "--app", clip.getFullPathName(), "--scale",
                                        juce::String (scale), "--type", "diode" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (image.isValid());
        // The window's width may differ from the panel's by up to 4 pixels, to allow for the
        // window frame.
        EXPECT_NEAR (image.getWidth(), 700.0f * scale, 4.0f);
        // At scale 1 the height must lie between 708 + 20 = 728 and 738 + 40 = 778. That is the
        // panel plus the strip, with or without the 30-pixel notice, plus 20 to 40 pixels for the
        // title bar and frame.
        EXPECT_GE (image.getHeight(), juce::roundToInt ((620.0f + 88.0f) * scale) + 20);
        EXPECT_LE (image.getHeight(), juce::roundToInt ((620.0f + 88.0f + 30.0f) * scale) + 40);
    }

    // A file the app cannot open is named as the renderer names it, and nothing is written.
    const auto notAudio = file ("notes.wav");
    // The file has a .wav name but text inside. The refusal therefore has to come from the
    // contents, not from the extension.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    const auto refused = file ("refused.png");
    const auto run = runSnapshot ({ refused.getFullPathName(), "--app", notAudio.getFullPathName() });
    // Exit 1 means a file problem. Wrong usage exits with 2 instead, as the help text and the
    // refusal cases show.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("kestrin-snapshot: " + notAudio.getFullPathName()
                                      + ": not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)"))
        << run.output;
    // No output file may appear at all, not even an empty one.
    EXPECT_FALSE (refused.exists());
}

TEST_F (SnapshotTool, TakesTheRenderersSettingOptionsAndStates)
{
    // A state of diode at drive 80, saved as the app saves it; --drive overrides it.
    const auto state = file ("diode.state");
    {
        // A real processor produces the bytes, so the state file holds exactly what
        // getStateInformation writes.
        KestrinAudioProcessor processor;
        Kestrin::RenderSettings settings;
        // These are plain values. Type index 3 is diode, the fourth name in the tool's order
        // tape|tube|transistor|diode, so this state must draw the same panel as --type diode.
        settings.parameterValues = { { ID::saturationType, 3.0f }, { ID::drive, 80.0f } };
        Kestrin::applySettings (processor, settings);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
    }

    // Puts the output path in front of the options, runs the tool and loads the result. If the run
    // failed, loadFrom gives an invalid image, and the isValid ASSERT below then stops the test.
    const auto draw = [&] (const char* name, juce::StringArray options)
    {
        options.insert (0, file (name).getFullPathName());
        const auto run = runSnapshot (options);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom (file (name));
    };

    const auto spelledApart = draw ("apart.png", { "--type", "diode", "--drive", "50" });
    const auto spelledJoined = draw ("joined.png", { "--type=diode", "--drive=50" });
    // The state supplies diode at drive 80, and --drive=50 overrides the drive. The result must
    // therefore equal the two runs that spell out diode at 50.
    const auto fromState = draw ("state.png", { "--state", state.getFullPathName(), "--drive=50" });
    // With no options the panel is drawn with its defaults. The comparison below expects that
    // drawing to differ from diode at 50.
    const auto defaults = draw ("defaults.png", {});
    ASSERT_TRUE (spelledApart.isValid() && spelledJoined.isValid() && fromState.isValid() && defaults.isValid());

    // Compares the two images pixel by pixel over a's size. All four images come from the same
    // tool at scale 1.
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    EXPECT_TRUE (samePixels (spelledApart, spelledJoined));
    EXPECT_TRUE (samePixels (spelledApart, fromState));
    EXPECT_FALSE (samePixels (spelledApart, defaults));

    const auto version = runSnapshot ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The version output must be exactly one line: the tool's name, the version from ProductInfo
    // and a newline.
    EXPECT_EQ (version.output, juce::String ("kestrin-snapshot ") + Kestrin::Product::version + "\n");

    const auto help = runSnapshot ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);

    // These are fragments the help must contain, including the exit-code lines for usage errors
    // and for signals.
    for (auto line : { "--drive PCT", "0 to 100 % (default 0)", "--type TYPE", "--state FILE", "--name=VALUE", "--force",
                       "--version", "2 usage error", "128 + N when ended by signal N" })
        EXPECT_TRUE (help.output.contains (line)) << line;

    // It lists no presets itself: its help sends you to the renderer, which does.
    const auto words = juce::StringArray::fromTokens (help.output, true).joinIntoString (" ");
    // The help's whitespace is collapsed into single spaces first. A line break inside the phrase
    // therefore still matches.
    EXPECT_TRUE (words.contains ("kestrin-render --list-presets")) << help.output;
    // Once the one allowed mention is removed, no other --list-presets may remain. This shows the
    // tool offers no such option of its own.
    EXPECT_FALSE (words.replace ("kestrin-render --list-presets", "").contains ("--list-presets")) << help.output;

    // What cannot be printed is a failure, as in the renderer.
    for (const auto* option : { "--help", "--version" })
    {
        // Standard output is pointed at a device with no free space, so printing the help or
        // version text fails. The tool must report that failure rather than exit with 0.
        const auto full = KestrinTest::runToolIntoFullDevice (KESTRIN_SNAPSHOT_PATH, { option });
        EXPECT_EQ (full.exitCode, 1) << option;
        // The whole output must be exactly this one message, given for both --help and --version.
        EXPECT_EQ (full.output, "kestrin-snapshot: standard output: cannot be written: no space left on the device\n") << option;
    }
}

TEST_F (SnapshotTool, APipeAmongUserPresetsDoesNotHoldItUp)
{
    // Finding a user preset reads the folder; a pipe there is skipped without waiting on it.
    setenv ("XDG_DATA_HOME", file ("data").getFullPathName().toRawUTF8(), 1);
    const Kestrin::UserPresets user;
    // This copies the fourth factory preset. Renaming it makes it a user preset that can be found
    // under its own name.
    auto mine = Kestrin::factoryPresets()[3].preset;
    mine.name = "Mine";
    // The test treats an empty result from save as success.
    ASSERT_EQ (user.save (mine, false), "");
    // A FIFO named like a preset file. Opening it for reading would block until a writer appears,
    // and none ever does here.
    ASSERT_EQ (::mkfifo (user.getFolder().getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);

    // The lower-case name mine must still find the preset saved as Mine, even though the pipe lies
    // in the same folder.
    const auto run = KestrinTest::runTool (KESTRIN_SNAPSHOT_PATH, { file ("mine.png").getFullPathName(), "--preset", "mine" },
                                           20000);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file ("mine.png")).isValid());
    // The variable is cleared so later tests in this process see the default data folder again.
    unsetenv ("XDG_DATA_HOME");
}

TEST_F (SnapshotTool, RefusalsNameTheProblemAndChangeNothing)
{
    const auto target = file ("panel.png").getFullPathName();
    const auto existing = file ("existing.png");
    // existing.png holds text, not an image. The successful overwrite with --force at the end
    // therefore shows up as a valid PNG.
    existing.replaceWithText ("precious");
    // This is well-formed XML, but its root element is not the plugin's state.
    file ("not-a-state").replaceWithText ("<OtherPlugin/>");
    ASSERT_TRUE (file ("d.png").createDirectory());
    // A symbolic link to /dev/null, given a name that looks like an output file.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (file ("null.png"), false));
    const auto in = [this] (const char* name) { return file (name).getFullPathName(); };

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    // Exit 2 marks a command line that is wrongly formed, and exit 1 a file that cannot be read or
    // written. --drive=100.0001 is refused although it is only 0.0001 over the limit. The joined
    // form --levels=1 carries a single value and gets the same message even with three more
    // numbers after it. A repeated option is reported by its name wherever the second occurrence
    // falls. Reusing existing.png as --state fails on its contents before the output check is
    // reached.
    const Case cases[] {
        { {}, 2, "expected OUTPUT.png" },
        { { in ("panel.txt") }, 2, "must be a .png file" },
        { { target, "--bogus", "1" }, 2, "unknown option '--bogus'" },
        { { target, "--drive", "300" }, 2, "--drive: 300 is above the maximum 100 %" },
        { { target, "--drive=100.0001" }, 2, "--drive: 100.0001 is above the maximum 100 %" },
        { { target, "--type", "fuzz" }, 2, "--type: 'fuzz' is not one of tape|tube|transistor|diode" },
        { { target, "--levels", "1", "1", "1" }, 2, "--levels needs four values" },
        { { target, "--levels=1", "1", "1", "1" }, 2, "--levels needs four values" },
        { { target, "--levels", "1", "x", "1", "1" }, 2, "--levels: 'x' is not a level" },
        { { target, "--scale", "9" }, 2, "--scale needs a number from 0.75 to 2" },
        { { target, "--scale=0.5" }, 2, "--scale needs a number from 0.75 to 2" },
        { { target, "--force=yes" }, 2, "--force takes no value" },
        { { target, "--state" }, 2, "--state needs a value" },
        { { target, "--state", in ("none.state") }, 1, "none.state: no such file" },
        { { target, "--state", in ("not-a-state") }, 1, "not-a-state: not a Kestrin state" },
        { { existing.getFullPathName() }, 1, "existing.png: already exists (use --force to replace it)" },
        { { in ("d.png"), "--force" }, 1, "d.png: is a folder; it is never replaced" },
        { { in ("null.png"), "--force" }, 1, "null.png: is a symbolic link; it is never replaced" },
        { { existing.getFullPathName(), "--state", existing.getFullPathName(), "--force" },
          1,
          "existing.png: not a Kestrin state" },
        { { in ("missing/panel.png") }, 1, "missing: no such folder" },
        { { target, "--levels", "0.5", "0.5", "0.5", "0.5", "0.5" },
          2,
          "--levels takes four values (IN_L IN_R OUT_L OUT_R); '0.5' is one too many" },
        { { target, in ("other.png") }, 2, "expected one OUTPUT.png, got 2: " + target + " " + in ("other.png") },
        { { target, "--scale", "1", "--scale=2" }, 2, "--scale is given twice" },
        { { target, "--state", in ("a.state"), "--state", in ("b.state") }, 2, "--state is given twice" },
        { { target, "--drive", "50%", "--sub-guard", "off", "--type", "trans", "--drive", "1" }, 2, "--drive is given twice" },
    };

    for (const auto& c : cases)
    {
        // A failing case then shows its full command line.
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // The fingerprint covers the whole temporary folder. Any file a refused run wrote,
        // replaced or removed therefore shows up as a difference.
        const auto before = KestrinTest::fingerprint (folder.getFile());
        const auto run = runSnapshot (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // The check uses contains because the tool puts its own name, and sometimes a path, in
        // front of the message.
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (KestrinTest::fingerprint (folder.getFile()), before);
    }

    // A state file is an input: never the output, even when it holds a valid state and --force is given.
    const auto state = file ("saved.png");
    {
        // A processor with default settings is enough. The refusal depends on the path, not on
        // what the state holds.
        KestrinAudioProcessor processor;
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
    }

    const auto before = KestrinTest::fingerprint (folder.getFile());
    // The same path is given as the output and as --state. Because it holds a valid state, the run
    // gets past the state check to the input check, and that check wins even over --force.
    const auto run = runSnapshot ({ state.getFullPathName(), "--state", state.getFullPathName(), "--force" });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("saved.png: is an input of this command")) << run.output;
    EXPECT_EQ (KestrinTest::fingerprint (folder.getFile()), before);

    // This time --force lets the tool replace the text in existing.png. Without --force, the case
    // list above refused it.
    const auto forced = runSnapshot ({ existing.getFullPathName(), "--force" });
    EXPECT_EQ (forced.exitCode, 0) << forced.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (existing).isValid());
}
} // namespace
