#pragma once

#include "ExportPanel.h"
#include "FileLoader.h"
#include "FilePlayer.h"
#include "TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Kestrin
{
class MainWindowContent;

// The app's window: the plug-in's panel under a strip for files (open, play, loop, compare,
// export), played through an audio device, with an Options button in the title bar (audio settings,
// saving and loading a state, a reset) and a notice above everything when there is no sound to be
// had. The framework's plug-in holder keeps the processor, the device and the settings; our own
// player feeds the processor from the open file or the input. The window always stays within the
// work area of its screen: a panel size too large for it is shown as large as fits.
class MainWindow final : public juce::DocumentWindow,
                         private juce::ChangeListener
{
public:
    // The settings keep the state, the audio set-up, the recent files and the window's place; not owned.
    explicit MainWindow (juce::PropertySet* settings);
    ~MainWindow() override;

    juce::StandalonePluginHolder& getPluginHolder() noexcept { return *pluginHolder; }
    juce::AudioProcessorEditor* getEditor() const noexcept;
    FilePlayer& getPlayer() noexcept { return *player; }
    TransportStrip* getStrip() const noexcept;

    // What the notice above the strip says; "" when it is hidden.
    juce::String getNoticeText() const;

    // Opens a file to play and export, on a thread of its own; a file that cannot be opened is
    // named with its problem in the strip and changes nothing.
    void openFile (const juce::File& file);
    bool isOpening() const noexcept { return loader.isLoading(); }
    juce::StringArray getRecentFiles() const { return recentFiles.getAllFilenames(); }

    // The export dialog for the open file, and its content while it is open.
    void showExportDialog();
    ExportPanel* getExportPanel() const noexcept;

    // Restores a saved state as Options > "Load a saved state..." does, reading it as the
    // renderer's --state does: a file that is not a state changes nothing. What came of it (the
    // problem, or what the restore had to change) is shown, and returned; "" when all went well.
    juce::String loadStateFrom (const juce::File& file);

    // A problem the user should know of, in an alert that does not wait for an answer.
    void showProblem (const juce::String& title, const juce::String& text);

    // Closing asks first while an export runs: quitting cancels it.
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void resized() override;

    // What ends the app once the window may close; the app's quit unless replaced.
    std::function<void()> quitApp = [] { juce::JUCEApplicationBase::quit(); };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showOptionsMenu();
    void showLoadStateDialog();
    void saveStateAndQuit();
    void showOpenDialog();
    void showRecentMenu();
    void fileOpened (FileLoader::Outcome outcome);
    void resetToDefaultState();
    void createContent();
    void attachPlayer();
    void detachPlayer();
    void updateTitle();
    void placeFromSettings();

    // Moves the window into its screen's work area, first shrinking the panel when the window
    // is larger than that area.
    void keepWithinWorkArea();

    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<FilePlayer> player;
    FileLoader loader;
    std::shared_ptr<const WaveformOverview> overview;
    juce::RecentlyOpenedFilesList recentFiles;
    std::unique_ptr<juce::FileChooser> openChooser, stateChooser;
    juce::Component::SafePointer<juce::DialogWindow> exportWindow;
    MainWindowContent* content = nullptr; // owned by the window
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace Kestrin
