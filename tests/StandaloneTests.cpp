// The app's own window, opened on the X display as the app opens it.
#include "gui/PluginEditor.h"
#include "gui/UserPanelScale.h"
#include "plugin/PanelScale.h"
#include "standalone/AudioNotice.h"
#include "standalone/MainWindow.h"
#include "standalone/SettingsFile.h"
#include "standalone/StandaloneSettings.h"

#include "files/AudioFileWriting.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include "support/ComponentLookup.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/ToolRun.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using KestrinTest::runMessages;
using KestrinTest::runMessagesUntil;

// Searches only the top-level desktop components, which is where DialogWindow instances live.
// Returns the first one with the given title, or null if there is none.
juce::DialogWindow* findDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i));
            dialog != nullptr && dialog->getName() == title)
            return dialog;

    return nullptr;
}

// The window's editor is expected to be the plugin's editor. EXPECT_NE is used because gtest's
// ASSERT macros can only appear in functions that return void, and this one returns a reference.
KestrinAudioProcessorEditor& panelOf (Kestrin::MainWindow& window)
{
    auto* editor = dynamic_cast<KestrinAudioProcessorEditor*> (window.getEditor());
    EXPECT_NE (editor, nullptr);
    return *editor;
}

// Takes the display that holds the largest part of the window and returns its user area, the
// screen without system panels. If there is no display, the empty rectangle makes every contains
// check fail.
juce::Rectangle<int> workAreaOf (const juce::Component& window)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getBounds());
    EXPECT_NE (display, nullptr);
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

struct StandaloneWindow : public ::testing::Test
{
    // Called before every window test; the X error handling it sets up is left to
    // Kestrin::Testing.
    void SetUp() override { Kestrin::Testing::ignoreXErrors(); }
    // Deletes the saved panel size, such as the largest size stored at the end of the work-area
    // test. Otherwise the next test's window would open at that size.
    void TearDown() override { Kestrin::UserPanelScale::settingsFile().deleteFile(); }

    // Handed to every MainWindow as its settings. gtest builds a new fixture for each test, so
    // this set starts empty every time.
    juce::PropertySet settings;
};
} // namespace

TEST_F (StandaloneWindow, SaysWhenThereIsNoAudioDeviceAndOpensTheSettingsToChooseOne)
{
    Kestrin::MainWindow window (&settings);
    window.setVisible (true);

    // Whatever the machine has, the device closes as an unplugged one does.
    window.getPluginHolder().deviceManager.closeAudioDevice();
    runMessages (100);
    EXPECT_EQ (window.getNoticeText(),
               "Playback needs an audio device, and none is available. Opening and exporting files still work.");

    // The notice sits above the file strip, and both above the whole panel.
    auto& panel = panelOf (window);
    // The notice height plus the strip's base height. The panel must start exactly there, and the
    // content must be that much taller than the panel.
    const auto above = Kestrin::AudioNotice::height + Kestrin::TransportStrip::baseHeight;
    EXPECT_EQ (panel.getY(), above);
    EXPECT_EQ (window.getContentComponent()->getHeight(), panel.getHeight() + above);

    auto* button = KestrinTest::findChild<juce::TextButton> (window, "Audio Settings...");
    ASSERT_NE (button, nullptr);
    // The dialog is checked to be absent first. The later check then proves that the click opened
    // it.
    ASSERT_EQ (findDialog ("Audio/MIDI Settings"), nullptr);
    button->triggerClick();
    // Messages are processed so the dialog opened by the click can appear before the search for
    // it.
    runMessages (200);
    EXPECT_NE (findDialog ("Audio/MIDI Settings"), nullptr);

    // Closes the dialog so it does not outlive this window and appear in the next test.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    runMessages (100);
}

TEST_F (StandaloneWindow, StaysWithinItsScreensWorkAreaAtEveryPanelSize)
{
    // Each size as the panel's menu chooses it, from the smallest, with the window first in the
    // middle of the screen and then at its bottom edge. A size that does not fit is shown as large
    // as fits.
    for (const auto scale : Kestrin::PanelScale::choices)
    {
        // When low is true, the window sits on the work area's bottom edge before it grows. It
        // must then move up, or shrink, rather than run past the bottom.
        for (const bool low : { false, true })
        {
            SCOPED_TRACE (juce::String (scale) + (low ? ", at the bottom" : ", in the middle"));
            Kestrin::MainWindow window (&settings);
            const auto area = workAreaOf (window);
            auto& panel = panelOf (window);
            // Every pass first drops to the smallest size, so each scale is reached by growing
            // from the same small window.
            panel.setPanelScale (Kestrin::PanelScale::smallest);

            if (low)
                window.setTopLeftPosition (area.getX() + 10, area.getBottom() - window.getHeight());

            panel.setPanelScale (scale);
            runMessages (20);

            EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " in " << area.toString();

            // This is everything the window adds to the panel vertically: title bar, frame, strip
            // and notice.
            const auto frame = window.getBounds().getHeight() - panel.getHeight();
            // Checks whether the full-size panel plus that chrome fits in the work area in both
            // directions. For example, at scale 2.0 the panel alone is 1240 pixels tall, so it
            // cannot fit a 1080-pixel area.
            const bool fits = juce::roundToInt (620.0f * scale) + frame <= area.getHeight()
                              && juce::roundToInt (700.0f * scale) + window.getWidth() - panel.getWidth() <= area.getWidth();

            if (fits)
                EXPECT_NEAR (panel.getPanelScale(), scale, 0.001f);
            else
            {
                // When the size does not fit, the panel settles on a smaller scale, and the window
                // fills the area's height to within 4 pixels.
                EXPECT_LT (panel.getPanelScale(), scale);
                EXPECT_GT (window.getHeight(), area.getHeight() - 4) << "as large as fits";
            }
        }
    }

    // A size chosen on a larger screen, which new panels open at.
    ASSERT_TRUE (Kestrin::UserPanelScale::save (Kestrin::PanelScale::largest));
    Kestrin::MainWindow window (&settings);
    EXPECT_TRUE (workAreaOf (window).contains (window.getBounds())) << window.getBounds().toString();
}

TEST (StandaloneSettingsFile, FollowsTheXdgConfigFolder)
{
    // The current value is kept so it can be restored after the cases. An unset variable reads as
    // empty here.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case
    {
        const char* variable;
        juce::File expected;
    };

    // An absolute folder is used as given. A relative folder and an empty value both fall back to
    // .config in the home folder.
    const Case cases[] = {
        { "/tmp/kestrin-xdg-config", juce::File ("/tmp/kestrin-xdg-config/Kestrin.settings") },
        { "relative/config", home.getChildFile (".config/Kestrin.settings") }, // a relative path is to be ignored
        { "", home.getChildFile (".config/Kestrin.settings") },
    };

    for (const auto& c : cases)
    {
        // The last argument, 1, makes setenv overwrite the variable, so each case starts from its
        // own value.
        setenv ("XDG_CONFIG_HOME", c.variable, 1);
        EXPECT_EQ (Kestrin::StandaloneSettings::file(), c.expected) << c.variable;
    }

    // Restores the saved value. If the variable was unset before, it now comes back empty, which
    // resolves like the empty case above.
    setenv ("XDG_CONFIG_HOME", configured.toRawUTF8(), 1);
}

//==============================================================================
namespace
{
// A folder of audio files for the app to open, removed afterwards.
struct AppWithFiles : public StandaloneWindow
{
    void SetUp() override
    {
        StandaloneWindow::SetUp();
        // createTempFile only makes up a unique name. createDirectory turns that name into this
        // test's folder.
        folder = juce::File::createTempFile ("kestrin-app-files");
        folder.createDirectory();
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        StandaloneWindow::TearDown();
    }

    // A stereo file of noise and a tone, `seconds` long, in the format its name asks for.
    juce::File writeClip (const juce::String& name, double seconds = 2.0, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        // This is the number of samples per channel. Two seconds at 44100 gives 88200, and 3.5 s
        // at 48000 gives 168000, the length the drop test checks.
        const auto length = (int) (seconds * rate);
        auto audio = KestrinTest::makeSine (2, length, 220.0, rate, 0.3f);
        // Noise is added to both channels of the 220 Hz sine at 0.3.
        const auto noise = KestrinTest::makeNoise (2, length, 0.2f, 11);

        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, noise, ch, 0, length);

        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        // The file's extension picks the format: first.wav becomes WAV and second song.flac
        // becomes FLAC. The samples are 24-bit integers.
        auto writer = Kestrin::createWriter (file.getFileExtension(), stream, rate, 2, { 24, false });
        EXPECT_NE (writer, nullptr);
        // The writer != nullptr test stops the call from going through a null writer. A missing
        // writer is then recorded as a failure instead of crashing the test.
        EXPECT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, length));
        return file;
    }

    // Opens a file as the command line and the OPEN button do, and waits until it is open or refused.
    static void open (Kestrin::MainWindow& window, const juce::File& file)
    {
        window.openFile (file);
        // Opening runs in the background. This runs messages until isOpening turns false or the
        // 20000 limit passes, and a timeout fails with the file's name.
        EXPECT_TRUE (runMessagesUntil ([&] { return ! window.isOpening(); }, 20000)) << "still opening " << file.getFileName();
    }

    // Opens the export dialog for the open file and starts an export with its defaults; the
    // dialog's panel, or null when it did not open.
    static Kestrin::ExportPanel* startExport (Kestrin::MainWindow& window)
    {
        window.showExportDialog();

        // Returns null when no export panel appears within the wait.
        if (! runMessagesUntil ([&] { return window.getExportPanel() != nullptr; }, 5000))
            return nullptr;

        window.getExportPanel()->startExport();
        return window.getExportPanel();
    }

    static KestrinAudioProcessor& processorOf (Kestrin::MainWindow& window)
    {
        // The plugin holder owns the processor. The cast assumes it is the plugin's own processor
        // class.
        return *dynamic_cast<KestrinAudioProcessor*> (window.getPluginHolder().processor.get());
    }

    static void set (KestrinAudioProcessor& processor, const char* id, float plainValue)
    {
        // convertTo0to1 maps a plain value, such as drive 62.5, into the normalised range that
        // setValueNotifyingHost expects, using the parameter's own range.
        auto& parameter = *processor.apvts.getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    }

    // What kestrin-render says of a file it cannot render, without its name in front.
    static juce::String rendererMessageFor (const juce::File& input, const juce::File& output)
    {
        // Runs the command-line renderer on the same bad input. Exit 1 is expected because the
        // input cannot be rendered.
        const auto run = KestrinTest::runTool (KESTRIN_RENDER_PATH, { input.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        // Keeps the first line after the tool's prefix. That line begins with the input's full
        // path.
        return run.output.fromFirstOccurrenceOf ("kestrin-render: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    }

    juce::File folder;
};

// Works like findDialog, but matches AlertWindow titles.
juce::AlertWindow* findAlert (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
            alert != nullptr && alert->getName() == title)
            return alert;

    return nullptr;
}
} // namespace

TEST_F (AppWithFiles, OpensAFileDroppedOnTheWindowOrNamedAndShowsItInTheStrip)
{
    const auto first = writeClip ("first.wav", 2.0);
    // 3.5 s at 48 kHz is 168000 samples, which the strip shows as 0:03.5.
    const auto second = writeClip ("second song.flac", 3.5, 48000.0);
    Kestrin::MainWindow window (&settings);
    window.setVisible (true);
    auto& strip = *window.getStrip();

    open (window, first);
    ASSERT_NE (window.getPlayer().getAudio(), nullptr);
    EXPECT_EQ (window.getPlayer().getAudio()->file, first);
    EXPECT_EQ (window.getName(), "Kestrin - first.wav");
    // The strip shows the position and then the length, as minutes:seconds with tenths.
    EXPECT_EQ (strip.getTimeText(), "0:00.0 / 0:02.0");

    // A drop lands where the framework delivers it: on the window's content.
    auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (window.getContentComponent());
    ASSERT_NE (target, nullptr);
    EXPECT_TRUE (target->isInterestedInFileDrag ({ second.getFullPathName() }));
    target->filesDropped ({ second.getFullPathName() }, 200, 300);
    // A drop starts the same background opening as openFile does, so it needs the same wait.
    EXPECT_TRUE (runMessagesUntil ([&] { return ! window.isOpening(); }, 20000));

    ASSERT_NE (window.getPlayer().getAudio(), nullptr);
    EXPECT_EQ (window.getPlayer().getAudio()->file, second);
    EXPECT_EQ (window.getPlayer().getAudio()->sampleRate, 48000.0);
    EXPECT_EQ (window.getPlayer().getAudio()->getLength(), 168000);
    EXPECT_EQ (window.getName(), "Kestrin - second song.flac");
    EXPECT_EQ (strip.getTimeText(), "0:00.0 / 0:03.5");
    EXPECT_EQ (strip.getMessage(), "");

    // Both are in the recent files, the latest first, and kept in the settings.
    EXPECT_EQ (window.getRecentFiles(), juce::StringArray (second.getFullPathName(), first.getFullPathName()));
    EXPECT_TRUE (settings.getValue (Kestrin::StandaloneSettings::recentFilesKey).contains ("second song.flac"));

    // A click on the waveform moves the play position there, even with no device running.
    auto& waveform = strip.getWaveform();
    // sampleAt turns a pixel position on the waveform into a sample index. Half the width of a
    // 168000-sample file is near sample 84000, or 1.75 s, which the expectation below reads as
    // 0:01.7.
    window.getPlayer().seek (waveform.sampleAt ((float) waveform.getWidth() * 0.5f));
    // The strip shows it on its next timer tick, which a busy machine may delay.
    runMessagesUntil ([&] { return strip.getTimeText() != "0:00.0 / 0:03.5"; }, 5000);
    EXPECT_EQ (strip.getTimeText(), "0:01.7 / 0:03.5");
}

TEST_F (AppWithFiles, ADamagedFileGivesTheRenderersMessageAndChangesNothing)
{
    const auto good = writeClip ("good.wav");
    const auto damagedFlac = writeClip ("damaged.flac", 3.0);

    // A byte changed in the middle of the FLAC stream breaks a frame's checksum.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (damagedFlac.loadFileAsData (bytes));
    // XOR with a fixed mask flips bits in the byte at the middle of the file. The stream's header
    // stays intact, but a frame's contents change.
    static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x5a;
    ASSERT_TRUE (damagedFlac.replaceWithData (bytes.getData(), bytes.getSize()));

    // One the framework cannot read samples of, and one that is not audio at all.
    const auto notAudio = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a sound"));

    Kestrin::MainWindow window (&settings);
    window.setVisible (true);
    open (window, good);
    const auto* before = window.getPlayer().getAudio().get();
    ASSERT_NE (before, nullptr);
    // Half a second in at 44100. A failed open must leave the position where it was.
    window.getPlayer().seek (22050);

    for (const auto& bad : { damagedFlac, notAudio, folder.getChildFile ("missing.wav") })
    {
        SCOPED_TRACE (bad.getFileName());
        // The renderer's message for the same file is the expected text. The app and the tool must
        // therefore word each failure alike.
        const auto expected = rendererMessageFor (bad, folder.getChildFile ("out.wav"));
        ASSERT_TRUE (expected.startsWith (bad.getFullPathName() + ": ")) << expected;

        open (window, bad);
        EXPECT_EQ (window.getStrip()->getMessage(), expected);
        // Comparing pointers shows that the loaded audio object was kept, not replaced or
        // reloaded.
        EXPECT_EQ (window.getPlayer().getAudio().get(), before);
        EXPECT_EQ (window.getPlayer().getPosition(), 22050);
        EXPECT_EQ (window.getName(), "Kestrin - good.wav");
        // A file that failed to open is not added to the recent files.
        EXPECT_EQ (window.getRecentFiles(), juce::StringArray (good.getFullPathName()));
    }
}

TEST_F (AppWithFiles, ExportsThroughTheStripWhatTheRendererWritesAndNeverOverwritesUnasked)
{
    const auto input = writeClip ("mix.wav", 1.5);
    Kestrin::MainWindow window (&settings);
    window.setVisible (true);

    // No device: opening and exporting still work, and the notice says so.
    window.getPluginHolder().deviceManager.closeAudioDevice();
    // Lets the window take in the device change before its notice text is checked.
    runMessages (50);
    EXPECT_TRUE (window.getNoticeText().startsWith ("Playback needs an audio device"));

    open (window, input);
    auto& processor = processorOf (window);
    namespace ID = Kestrin::Parameters::ID;
    // These values match the renderer options listed further down.
    set (processor, ID::drive, 62.5f);
    set (processor, ID::saturationType, 1.0f); // Tube
    set (processor, ID::warmth, 40.0f);
    set (processor, ID::outputGain, -3.0f);
    // Bypass is for listening: the export is processed all the same.
    set (processor, ID::bypass, 1.0f);

    auto* exportButton = KestrinTest::findChild<juce::TextButton> (*window.getStrip(), "EXPORT");
    ASSERT_NE (exportButton, nullptr);
    exportButton->triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return window.getExportPanel() != nullptr; }, 5000));
    auto& panel = *window.getExportPanel();
    // The default target takes the input's name, adds -kestrin and stays in the same folder.
    EXPECT_EQ (panel.getTarget(), folder.getChildFile ("mix-kestrin.wav"));

    // These are the renderer options for the settings made above. Bypass has no option here
    // because the export ignores it.
    juce::StringArray rendererOptions { "--drive", "62.5", "--type", "tube", "--warmth", "40", "--output-gain", "-3" };

    // The render quality, the top one in a new instance, is the export's default, whatever plays.
    ASSERT_TRUE (panel.offersQuality());
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (ID::quality));
    auto* renderQuality = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (ID::renderQuality));
    ASSERT_NE (quality, nullptr);
    ASSERT_NE (renderQuality, nullptr);
    // The playing quality is at its first choice, while the export starts at the last
    // render-quality choice, Ultra.
    EXPECT_EQ (quality->getIndex(), 0);
    EXPECT_EQ (panel.getQualityIndex(), renderQuality->choices.size() - 1);
    EXPECT_EQ (renderQuality->choices[panel.getQualityIndex()], "Ultra");
    rendererOptions.addArray ({ "--render-quality", "ultra" });

    // An ASSERT inside this lambda returns only from the lambda. runMessages gives the click time
    // to start an export or raise an alert before isExporting is polled.
    const auto exportAndWait = [&]
    {
        auto* button = KestrinTest::findChild<juce::TextButton> (panel, "Export");
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        runMessages (50);
        EXPECT_TRUE (runMessagesUntil ([&] { return ! panel.isExporting(); }, 60000));
    };

    exportAndWait();
    const auto exported = folder.getChildFile ("mix-kestrin.wav");
    EXPECT_TRUE (panel.getStatus().startsWith ("Exported mix-kestrin.wav at Ultra: peak ")) << panel.getStatus();

    const auto rendered = folder.getChildFile ("rendered.wav");
    auto arguments = juce::StringArray { input.getFullPathName(), rendered.getFullPathName() };
    arguments.addArray (rendererOptions);
    const auto run = KestrinTest::runTool (KESTRIN_RENDER_PATH, arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock fromApp, fromRenderer;
    ASSERT_TRUE (exported.loadFileAsData (fromApp));
    ASSERT_TRUE (rendered.loadFileAsData (fromRenderer));
    // The file must be bigger than 1.5 s × 44100 × 2 channels × 3 bytes = 198450, the sample data
    // of the input alone.
    EXPECT_GT (fromApp.getSize(), 1.5 * 44100 * 2 * 3);
    // The comparison covers the whole file, header included. The app's export must be byte for
    // byte what kestrin-render writes with the same settings.
    EXPECT_TRUE (fromApp == fromRenderer) << "the export differs from kestrin-render " << rendererOptions.joinIntoString (" ");

    // Again to the same file: the app asks, and a "Cancel" leaves the file as it was.
    set (processor, ID::drive, 10.0f);
    // The target exists now, so this export stops to ask before writing.
    exportAndWait();
    auto* alert = findAlert ("Replace the file?");
    ASSERT_NE (alert, nullptr);
    alert->triggerButtonClick ("Cancel");
    runMessages (100);
    // After a cancel, no export is running and the earlier file is untouched.
    EXPECT_FALSE (panel.isExporting());
    juce::MemoryBlock afterCancel;
    ASSERT_TRUE (exported.loadFileAsData (afterCancel));
    EXPECT_TRUE (afterCancel == fromApp);

    exportAndWait();
    alert = findAlert ("Replace the file?");
    ASSERT_NE (alert, nullptr);
    alert->triggerButtonClick ("Replace");
    runMessages (100);
    EXPECT_TRUE (runMessagesUntil ([&] { return ! panel.isExporting(); }, 60000));
    juce::MemoryBlock afterReplace;
    ASSERT_TRUE (exported.loadFileAsData (afterReplace));
    // The file keeps the same length and format but has different samples, because it was written
    // again with the lower drive.
    EXPECT_EQ (afterReplace.getSize(), fromApp.getSize());
    EXPECT_FALSE (afterReplace == fromApp) << "replaced with the lower drive";

    // Never over the file it reads, under any name, and never a format the renderer cannot write.
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto link = folder.getChildFile ("hard link.wav");
    ASSERT_TRUE (folder.getChildFile ("a folder.wav").createDirectory());
    // A hard link shares the input's data under a second name. Only a check of the file's
    // identity, not of its path, can tell that it is the input.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    struct Refusal
    {
        juce::String target, message;
    };

    const Refusal refusals[] = {
        { input.getFullPathName(), input.getFullPathName() + ": is the file being exported; choose another name" },
        { link.getFullPathName(), link.getFullPathName() + ": is the file being exported; choose another name" },
        { "mix.mp3",
          folder.getChildFile ("mix.mp3").getFullPathName() + ": unknown output format '.mp3' (use .wav, .aiff or .flac)" },
        { "a folder.wav", folder.getChildFile ("a folder.wav").getFullPathName() + ": is a folder; it is never replaced" },
    };

    for (const auto& refusal : refusals)
    {
        // Absolute targets are used as they are, and relative ones are taken inside the test
        // folder.
        panel.setTarget (juce::File::isAbsolutePath (refusal.target) ? juce::File (refusal.target)
                                                                     : folder.getChildFile (refusal.target));
        exportAndWait();
        EXPECT_EQ (panel.getStatus(), refusal.message);
        // A refused target is never offered for replacement.
        EXPECT_EQ (findAlert ("Replace the file?"), nullptr);
    }

    juce::MemoryBlock afterwards;
    ASSERT_TRUE (input.loadFileAsData (afterwards));
    // After all the refusals, the input must still hold exactly its original bytes.
    EXPECT_TRUE (afterwards == original);
    EXPECT_FALSE (folder.getChildFile ("mix.mp3").exists());
}

TEST_F (AppWithFiles, ACancelledExportLeavesNothingBehind)
{
    // Long enough that the cancel comes while it runs.
    const auto input = writeClip ("long.wav", 120.0, 48000.0);
    Kestrin::MainWindow window (&settings);
    window.setVisible (true);
    open (window, input);

    auto* exporting = startExport (window);
    ASSERT_NE (exporting, nullptr);
    auto& panel = *exporting;
    ASSERT_TRUE (panel.isExporting());
    // Lets the two-minute export run for a while before the cancel is sent.
    runMessages (200);

    // While an export is running, the dialog's Close button reads Cancel.
    auto* cancel = KestrinTest::findChild<juce::TextButton> (panel, "Close");
    ASSERT_NE (cancel, nullptr);
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    cancel->triggerClick();
    EXPECT_TRUE (runMessagesUntil ([&] { return ! panel.isExporting(); }, 30000));

    EXPECT_EQ (panel.getStatus(),
               folder.getChildFile ("long-kestrin.wav").getFullPathName() + ": not written: the render was cancelled");
    // Only long.wav is left in the folder, so no partial output was kept.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size(), 1);
    // The pattern .* matches only names that start with a dot. A hidden temporary file left beside
    // the target would be counted here.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0) << "no temporary file";
}

TEST_F (AppWithFiles, TheStripScalesWithThePanelAtEverySize)
{
    Kestrin::MainWindow window (&settings);
    // Closing the device adds the notice above the strip, so the strip's position is checked below
    // the notice.
    window.getPluginHolder().deviceManager.closeAudioDevice();
    runMessages (50);
    auto& panel = panelOf (window);
    auto& strip = *window.getStrip();

    for (const auto scale : Kestrin::PanelScale::choices)
    {
        SCOPED_TRACE (scale);
        panel.setPanelScale (scale);
        runMessages (20);

        // Sizes the screen cannot show are skipped, because the panel settles on a smaller scale
        // there.
        if (std::abs (panel.getPanelScale() - scale) > 0.001f)
            continue; // larger than this screen; the window test covers that

        const auto shown = strip.getBoundsInParent();
        // For example, at scale 1.5 the strip must be 1050 pixels wide and 1.5 times its base
        // height, and must sit right on the panel.
        EXPECT_NEAR (shown.getWidth(), 700.0f * scale, 1.0f);
        EXPECT_NEAR (shown.getHeight(), Kestrin::TransportStrip::baseHeight * scale, 1.0f);
        EXPECT_NEAR (shown.getBottom(), panel.getY(), 1.0f) << "the strip sits on the panel";
        EXPECT_NEAR (shown.getY(), Kestrin::AudioNotice::height * scale, 1.0f) << "under the notice";
        EXPECT_EQ (window.getContentComponent()->getWidth(), panel.getWidth());
    }
}

//==============================================================================
namespace
{
// A settings file in a folder of its own, removed afterwards.
struct AppSettingsFile : public ::testing::Test
{
    void SetUp() override
    {
        // createTempFile only makes up a unique name. The directory is created here.
        folder = juce::File::createTempFile ("kestrin-settings");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile ("Kestrin.settings"); }

    // Problems the file said, each once, as the app hears them.
    static juce::StringArray problemsOf (Kestrin::SettingsFile& settings)
    {
        // Setting a handler hands it the problems already raised, and this collects them. Clearing
        // the handler straight away stops the lambda, which refers to a local array, from being
        // called later. Calling this again returns only problems raised since.
        juce::StringArray problems;
        settings.setProblemHandler ([&problems] (const juce::String& problem) { problems.add (problem); });
        settings.setProblemHandler (nullptr);
        return problems;
    }

    juce::File folder;
};
} // namespace

TEST_F (AppSettingsFile, ReadsWhatTheFrameworksSettingsFileWroteAndWritesItBackTheSameWay)
{
    // As an earlier version of the app wrote it: one value is XML of its own.
    ASSERT_TRUE (file().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                         "  <VALUE name=\"windowX\" val=\"120\"/>\n"
                                         "  <VALUE name=\"recentFiles\" val=\"/music/a.wav&#10;/music/b.flac\"/>\n"
                                         "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\"/>\n  </VALUE>\n"
                                         "</PROPERTIES>\n"));
    {
        Kestrin::SettingsFile settings (file());
        EXPECT_TRUE (problemsOf (settings).isEmpty());
        EXPECT_EQ (settings.getIntValue ("windowX"), 120);
        EXPECT_EQ (settings.getValue ("recentFiles"), "/music/a.wav\n/music/b.flac");
        const auto setup = settings.getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
        // The closing brace ends settings. What is checked after it is the file that ending left
        // behind, including this new value.
        settings.setValue ("windowY", 44);
    }

    const auto written = juce::parseXML (file());
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->hasTagName ("PROPERTIES"));
    // The framework's own reader must read back everything that was written.
    juce::PropertiesFile framework (file(), {});
    EXPECT_EQ (framework.getIntValue ("windowY"), 44);
    EXPECT_EQ (framework.getValue ("recentFiles"), "/music/a.wav\n/music/b.flac");
    EXPECT_NE (framework.getXmlValue ("audioSetup"), nullptr);
}

TEST_F (AppSettingsFile, AnythingButASettingsFileIsSetAsideUnopenedAndSaidOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* problem;
    };

    const Case cases[] = {
        { "a pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); },
          "is not a regular file (a device, pipe or socket)" },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, "is a folder, not a file" },
        { "damaged", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"windowX\" val=")); },
          "is damaged (not a settings file of Kestrin's)" },
        { "not settings", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<preset name=\"x\"/>")); },
          "is damaged (not a settings file of Kestrin's)" },
        { "empty", [] (const juce::File& f) { ASSERT_TRUE (f.create()); }, "is empty" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh folder, so the set-aside file from the previous case is gone.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        // Each case puts something other than a proper settings file at the path.
        c.make (file());

        Kestrin::SettingsFile settings (file()); // a pipe read would wait here for ever
        const auto problems = problemsOf (settings);
        ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
        EXPECT_EQ (problems[0], file().getFullPathName() + ": " + c.problem
                                    + "; set aside as Kestrin.settings.set-aside, and Kestrin starts on its defaults");
        // Nothing from the set-aside file is read.
        EXPECT_EQ (settings.getAllProperties().size(), 0);
        EXPECT_TRUE (folder.getChildFile ("Kestrin.settings.set-aside").exists());
        EXPECT_FALSE (file().exists());
        // Asking again returns nothing new, because each problem is reported once.
        EXPECT_TRUE (problemsOf (settings).isEmpty()) << "said once";

        settings.setValue ("windowX", 7);
        EXPECT_TRUE (settings.saveIfNeeded());
        // The path is free again, so saving creates a normal settings file that the framework can
        // read.
        EXPECT_EQ (juce::PropertiesFile (file(), {}).getIntValue ("windowX"), 7);
    }
}

TEST_F (AppSettingsFile, ReadsOnlyTheRecentFilesItKeeps)
{
    juce::StringArray recent;

    // Writes 30000 entries, far more than the number of recent files kept.
    for (int i = 0; i < 30000; ++i)
        recent.add ("/music/project" + juce::String (i) + "/take.wav");

    {
        juce::PropertiesFile framework (file(), {});
        framework.setValue ("recentFiles", recent.joinIntoString ("\n"));
        framework.setValue ("windowX", 31);
        ASSERT_TRUE (framework.save());
    }

    Kestrin::SettingsFile settings (file());
    EXPECT_TRUE (problemsOf (settings).isEmpty());
    juce::StringArray read;
    read.addLines (settings.getValue ("recentFiles"));
    // Only the first recentFilesKept entries are expected back, in their original order.
    recent.removeRange (Kestrin::StandaloneSettings::recentFilesKept, recent.size());
    EXPECT_EQ (read, recent);
    EXPECT_EQ (settings.getIntValue ("windowX"), 31) << "the values after the long one";
}

TEST_F (AppSettingsFile, AFolderThatCannotBeWrittenIsSaidOnceAndTheSettingsStayInUse)
{
    // Its folder is a file: nothing can be written there, even by root.
    const auto blocked = folder.getChildFile ("config");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder would be"));
    // The settings path runs through a regular file, so its folder can never be created.
    Kestrin::SettingsFile settings (blocked.getChildFile ("Kestrin.settings"));

    settings.setValue ("windowX", 5);
    EXPECT_FALSE (settings.saveIfNeeded());
    settings.setValue ("windowX", 6);
    // The save fails twice, but the problem list below holds a single entry.
    EXPECT_FALSE (settings.saveIfNeeded());

    const auto problems = problemsOf (settings);
    ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems[0].startsWith (blocked.getChildFile ("Kestrin.settings").getFullPathName()
                                         + ": cannot save the settings ("))
        << problems[0];
    EXPECT_TRUE (problems[0].endsWith ("); what changes now is lost when Kestrin quits")) << problems[0];
    // The value stays in memory even though it cannot be saved.
    EXPECT_EQ (settings.getIntValue ("windowX"), 6);
}

TEST_F (AppWithFiles, LoadingASavedStateReadsItAsTheRendererDoesAndAFileThatIsNoStateChangesNothing)
{
    namespace ID = Kestrin::Parameters::ID;
    Kestrin::MainWindow window (&settings);
    window.setVisible (true);
    auto& processor = processorOf (window);

    // A good state, saved with other settings.
    set (processor, ID::drive, 70.0f);
    set (processor, ID::mix, 40.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto good = folder.getChildFile ("good.kestrin-state");
    ASSERT_TRUE (good.replaceWithData (state.getData(), state.getSize()));
    // These are changed after the save, so a successful load visibly brings them back.
    set (processor, ID::drive, 10.0f);
    set (processor, ID::mix, 100.0f);

    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("drive 70"));
    const auto cutShort = folder.getChildFile ("cut.kestrin-state");
    // Only the first half of a real state is kept.
    ASSERT_TRUE (cutShort.replaceWithData (state.getData(), state.getSize() / 2));
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zeros = folder.getChildFile ("zeros");
    ASSERT_TRUE (zeros.create());
    // Extends an empty file to 190 << 20 = 199229440 bytes of zeros.
    ASSERT_EQ (::truncate (zeros.getFullPathName().toRawUTF8(), 190 << 20), 0);

    // A short input for the renderer runs. Its contents do not matter here.
    const auto input = writeClip ("in.wav", 0.2);

    for (const auto& bad : { text, cutShort, pipe, zeros, folder.getChildFile ("missing") })
    {
        SCOPED_TRACE (bad.getFileName());
        // The renderer is asked to read each bad file as --state, and its message becomes the
        // expected text.
        const auto run = KestrinTest::runTool (KESTRIN_RENDER_PATH, { "--state", bad.getFullPathName(), input.getFullPathName(),
                                                                      folder.getChildFile ("out.wav").getFullPathName() });
        const auto expected = run.output.fromFirstOccurrenceOf ("kestrin-render: ", false, false)
                                  .upToFirstOccurrenceOf ("\n", false, false);
        ASSERT_TRUE (expected.startsWith (bad.getFullPathName() + ": ")) << run.output;

        // loadStateFrom must return that same message, show an alert and leave drive at 10 and mix
        // at 100.
        EXPECT_EQ (window.loadStateFrom (bad), expected);
        EXPECT_NE (findAlert ("Load a saved state"), nullptr);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::drive)->load(), 10.0f);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::mix)->load(), 100.0f);
        // Dismisses the alert before the next case.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runMessages (50);
    }

    // An empty result means the state loaded.
    EXPECT_EQ (window.loadStateFrom (good), "");
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::drive)->load(), 70.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::mix)->load(), 40.0f);
    EXPECT_EQ (window.getStrip()->getMessage(), "Loaded " + good.getFullPathName());
}

TEST_F (AppWithFiles, TheCloseButtonDuringAnExportAsksAndQuittingCancelsIt)
{
    const auto input = writeClip ("long.wav", 120.0, 48000.0);
    Kestrin::MainWindow window (&settings);
    int quits = 0;
    // quitApp is replaced, so a quit is counted instead of ending the test process.
    window.quitApp = [&quits] { ++quits; };
    window.setVisible (true);
    open (window, input);

    ASSERT_NE (startExport (window), nullptr);
    ASSERT_TRUE (window.getExportPanel()->isExporting());

    // The export dialog is modal, but not to the main window's close button.
    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    EXPECT_TRUE (close->isEnabled());
    EXPECT_FALSE (close->isCurrentlyBlockedByAnotherModalComponent());
    // The strip under the dialog stays blocked, unlike the close button.
    EXPECT_TRUE (window.getStrip()->isCurrentlyBlockedByAnotherModalComponent());

    close->triggerClick();
    runMessages (100);
    auto* question = findAlert ("Cancel the export?");
    ASSERT_NE (question, nullptr);
    question->triggerButtonClick ("Keep exporting");
    runMessages (100);
    EXPECT_EQ (quits, 0);
    ASSERT_NE (window.getExportPanel(), nullptr);
    // Choosing to keep exporting leaves the export running and the app open.
    EXPECT_TRUE (window.getExportPanel()->isExporting());

    close->triggerClick();
    runMessages (100);
    question = findAlert ("Cancel the export?");
    ASSERT_NE (question, nullptr);
    question->triggerButtonClick ("Cancel export and quit");
    runMessages (100);
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (window.getExportPanel(), nullptr);
    // Quitting cancels the export, and neither the output nor a hidden temporary file is left.
    EXPECT_FALSE (folder.getChildFile ("long-kestrin.wav").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0) << "no temporary file";
}

TEST_F (AppWithFiles, AnExportShowsTheWarningsTheRendererPrints)
{
    // A float file with samples that are not numbers: rendered as silence, and said.
    const auto input = folder.getChildFile ("odd.wav");
    {
        auto audio = KestrinTest::makeSine (2, 44100, 220.0, 44100.0, 0.3f);
        audio.setSample (0, 22050, std::numeric_limits<float>::quiet_NaN());
        // One NaN and one infinity, in different channels at different samples, make two bad
        // samples.
        audio.setSample (1, 30000, std::numeric_limits<float>::infinity());
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (input);
        // The file is written as 32-bit float samples, so the NaN and the infinity are stored as
        // they are.
        auto writer = Kestrin::createWriter (".wav", stream, 44100.0, 2, { 32, true });
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const auto run = KestrinTest::runTool (KESTRIN_RENDER_PATH,
                                           { input.getFullPathName(), folder.getChildFile ("cli.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto warning = run.output.fromFirstOccurrenceOf ("kestrin-render: warning: ", false, false)
                             .upToFirstOccurrenceOf ("\n", false, false);
    // The renderer's warning starts with the input's path and the count, 2.
    ASSERT_TRUE (warning.startsWith (input.getFullPathName() + ": 2 ")) << run.output;

    Kestrin::MainWindow window (&settings);
    window.setVisible (true);
    open (window, input);
    auto* exporting = startExport (window);
    ASSERT_NE (exporting, nullptr);
    auto& panel = *exporting;
    EXPECT_TRUE (runMessagesUntil ([&] { return ! panel.isExporting(); }, 60000));

    EXPECT_TRUE (panel.getStatus().startsWith ("Exported odd-kestrin.wav")) << panel.getStatus();
    EXPECT_TRUE (panel.getStatus().endsWith ("; see the warnings")) << panel.getStatus();
    auto* alert = findAlert ("Exported, with warnings");
    ASSERT_NE (alert, nullptr);
    // The panel must keep exactly the one warning line the renderer printed.
    EXPECT_EQ (panel.getWarnings(), juce::StringArray (warning));
}
