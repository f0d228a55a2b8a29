// The app's own window, opened on the X display as the app opens it.
#include "gui/PluginEditor.h"
#include "gui/UserPanelScale.h"
#include "plugin/PanelScale.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneSettings.h"

#include "support/ComponentLookup.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

namespace juce
{
// The framework's own step of its message loop on Linux, as its plug-in wrappers use it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void runMessages (int milliseconds)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; juce::Time::getMillisecondCounter() < end;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::DialogWindow* findDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); dialog != nullptr && dialog->getName() == title)
            return dialog;

    return nullptr;
}

KestrinAudioProcessorEditor& panelOf (Kestrin::MainWindow& window)
{
    auto* editor = dynamic_cast<KestrinAudioProcessorEditor*> (window.getEditor());
    EXPECT_NE (editor, nullptr);
    return *editor;
}

juce::Rectangle<int> workAreaOf (const juce::Component& window)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getBounds());
    EXPECT_NE (display, nullptr);
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

struct StandaloneWindow : public ::testing::Test
{
    void SetUp() override { Kestrin::Testing::ignoreXErrors(); }
    void TearDown() override { Kestrin::UserPanelScale::settingsFile().deleteFile(); }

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
    EXPECT_EQ (window.getNoticeText(), "No audio device is available. Choose one in Options > Audio/MIDI Settings.");

    // The strip sits above the whole panel.
    auto& panel = panelOf (window);
    EXPECT_EQ (panel.getY(), Kestrin::AudioNotice::height);
    EXPECT_EQ (window.getContentComponent()->getHeight(), panel.getHeight() + Kestrin::AudioNotice::height);

    auto* button = KestrinTest::findChild<juce::TextButton> (window, "Audio Settings...");
    ASSERT_NE (button, nullptr);
    ASSERT_EQ (findDialog ("Audio/MIDI Settings"), nullptr);
    button->triggerClick();
    runMessages (200);
    EXPECT_NE (findDialog ("Audio/MIDI Settings"), nullptr);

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
        for (const bool low : { false, true })
        {
            SCOPED_TRACE (juce::String (scale) + (low ? ", at the bottom" : ", in the middle"));
            Kestrin::MainWindow window (&settings);
            const auto area = workAreaOf (window);
            auto& panel = panelOf (window);
            panel.setPanelScale (Kestrin::PanelScale::smallest);

            if (low)
                window.setTopLeftPosition (area.getX() + 10, area.getBottom() - window.getHeight());

            panel.setPanelScale (scale);
            runMessages (20);

            EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " in " << area.toString();

            const auto frame = window.getBounds().getHeight() - panel.getHeight();
            const bool fits = juce::roundToInt (620.0f * scale) + frame <= area.getHeight()
                              && juce::roundToInt (700.0f * scale) + window.getWidth() - panel.getWidth() <= area.getWidth();

            if (fits)
                EXPECT_NEAR (panel.getPanelScale(), scale, 0.001f);
            else
            {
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
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case
    {
        const char* variable;
        juce::File expected;
    };

    const Case cases[] = {
        { "/tmp/kestrin-xdg-config", juce::File ("/tmp/kestrin-xdg-config/Kestrin.settings") },
        { "relative/config", home.getChildFile (".config/Kestrin.settings") }, // a relative path is to be ignored
        { "", home.getChildFile (".config/Kestrin.settings") },
    };

    for (const auto& c : cases)
    {
        setenv ("XDG_CONFIG_HOME", c.variable, 1);
        EXPECT_EQ (Kestrin::StandaloneSettings::file(), c.expected) << c.variable;
    }

    setenv ("XDG_CONFIG_HOME", configured.toRawUTF8(), 1);
}
