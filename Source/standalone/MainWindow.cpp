/*
 * Builds the standalone window around the framework's plug-in holder, but plays the holder's
 * processor through a FilePlayer attached to the holder's device manager rather than the holder's
 * own player. A file is read by FileLoader off the message thread; its result comes back to
 * fileOpened, which swaps the audio into the player only between detachPlayer and attachPlayer, as
 * setAudio requires. The content component owns the editor and is rebuilt by resetToDefaultState
 * around a fresh processor, with the export window, player and content torn down first. The
 * settings keep the window's place, the recent files and the last state file.
 */
#include "MainWindow.h"

#include "ExportWindow.h"
#include "MainWindowContent.h"
#include "StandaloneSettings.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateFile.h"

namespace Kestrin
{
namespace
{
// What the app opens: what the renderer reads.
constexpr const char* audioFilePatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg";

// Where "Load a saved state..." starts: the framework's holder keeps the last one under this key.
constexpr const char* lastStateFileKey = "lastStateFile";
} // namespace

//==============================================================================
MainWindow::MainWindow (juce::PropertySet* settings)
    : juce::DocumentWindow ("Kestrin",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    // Keeps the title bar's buttons on the right (false), leaving its left end free for the
    // Options button placed in resized.
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    // The base Component call makes the button a child of the window itself, so it can sit in the
    // title bar rather than inside the content.
    juce::Component::addAndMakeVisible (optionsButton);
    // Opens the menu on the press itself, as a title-bar menu is expected to.
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // False: the holder does not take ownership of the settings, which stay the caller's.
    pluginHolder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
    // Device changes (a device appearing, vanishing or switching) reach changeListenerCallback,
    // which refreshes the notice.
    pluginHolder->deviceManager.addChangeListener (this);

    // The holder's own player lets the processor go; ours plays it, from the file or the input.
    player = std::make_unique<FilePlayer> (pluginHolder->muteInput);
    // Takes the holder's own player off the device, so the processor is fed only by our player and
    // never from two callbacks at once.
    pluginHolder->stopPlaying();
    player->setProcessor (pluginHolder->processor.get());
    // Attached only once the processor is set, so the first callback already has something to
    // play.
    attachPlayer();

    recentFiles.setMaxNumberOfItems (StandaloneSettings::recentFilesKept);

    // With no settings there is nothing to restore, and the list starts empty.
    if (settings != nullptr)
        recentFiles.restoreFromString (settings->getValue (StandaloneSettings::recentFilesKey));

    // Content first: placeFromSettings centres by the window's size, which comes from the content,
    // and keepWithinWorkArea does nothing without it.
    createContent();
    placeFromSettings();
}

MainWindow::~MainWindow()
{
    // Saved here so placeFromSettings can restore the place at the next start.
    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }

    // The export panel refers to the processor, so it goes before anything the processor depends
    // on.
    exportWindow.deleteAndZero();
    pluginHolder->deviceManager.removeChangeListener (this);
    // Detaching first waits for any running callback, so clearing the processor next cannot race
    // with the audio thread.
    detachPlayer();
    player->setProcessor (nullptr);
    // Deletes the content and with it the editor while the processor still exists; the holder, and
    // the processor with it, go last.
    clearContentComponent();
    pluginHolder = nullptr;
}

juce::AudioProcessorEditor* MainWindow::getEditor() const noexcept
{
    return content != nullptr ? content->getEditor() : nullptr;
}

TransportStrip* MainWindow::getStrip() const noexcept
{
    return content != nullptr ? &content->getStrip() : nullptr;
}

juce::String MainWindow::getNoticeText() const
{
    return content != nullptr ? content->getNoticeText() : juce::String();
}

void MainWindow::createContent()
{
    // A raw pointer kept for access; setContentOwned hands ownership to the window, and the window
    // is resized to fit it.
    content = new MainWindowContent (*pluginHolder, *player);

    auto& strip = content->getStrip();
    strip.onOpen = [this] { showOpenDialog(); };
    strip.onShowRecent = [this] { showRecentMenu(); };
    strip.onExport = [this] { showExportDialog(); };
    content->onFileDropped = [this] (const juce::File& file) { openFile (file); };

    setContentOwned (content, true);
    // Shows the overview kept from the last open, so content rebuilt after a reset still shows the
    // open file.
    content->getStrip().showFile (overview);
}

void MainWindow::attachPlayer()
{
    pluginHolder->deviceManager.addAudioCallback (player.get());
}

void MainWindow::detachPlayer()
{
    // Waits for a callback under way: the device manager holds its lock while it calls us.
    pluginHolder->deviceManager.removeAudioCallback (player.get());
}

//==============================================================================
void MainWindow::openFile (const juce::File& file)
{
    if (auto* strip = getStrip())
        strip->showMessage ("Opening " + file.getFileName() + "...", false);

    // The outcome comes back to fileOpened; the currently open file keeps playing meanwhile.
    loader.load (file, [this] (FileLoader::Outcome outcome) { fileOpened (std::move (outcome)); });
}

void MainWindow::fileOpened (FileLoader::Outcome outcome)
{
    auto* strip = getStrip();

    // No audio means the open failed: the player, the title and the recent list stay as they were.
    if (outcome.audio == nullptr)
    {
        if (strip != nullptr)
            strip->showMessage (outcome.error, true);

        return;
    }

    // setAudio may only run while the player is off the device; detachPlayer waits for a callback
    // under way, and reattaching resumes it with the new file.
    detachPlayer();
    player->setAudio (outcome.audio);
    attachPlayer();
    // Kept so createContent can show the same file again after a reset.
    overview = outcome.overview;

    if (strip != nullptr)
    {
        strip->showFile (overview);
        strip->showMessage (outcome.warning, false);
    }

    // Stored at once, so the list survives a crash as well as a normal quit.
    recentFiles.addFile (outcome.file);

    if (auto* settings = pluginHolder->settings.get())
        settings->setValue (StandaloneSettings::recentFilesKey, recentFiles.toString());

    updateTitle();
}

void MainWindow::updateTitle()
{
    const auto& audio = player->getAudio();
    setName (audio != nullptr ? "Kestrin - " + audio->file.getFileName() : juce::String ("Kestrin"));
}

void MainWindow::showOpenDialog()
{
    const auto& audio = player->getAudio();
    // Starts in the open file's folder, else the most recent file's folder, else the user's music
    // folder.
    const auto start = audio != nullptr                ? audio->file.getParentDirectory()
                       : recentFiles.getNumFiles() > 0 ? recentFiles.getFile (0).getParentDirectory()
                                                       : juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // Kept as a member because the chooser must outlive this call while it runs asynchronously.
    openChooser = std::make_unique<juce::FileChooser> ("Open an audio file", start, audioFilePatterns);
    openChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
        // An empty File means the chooser was cancelled.
        if (chooser.getResult() != juce::File())
            openFile (chooser.getResult());
    });
}

void MainWindow::showRecentMenu()
{
    juce::PopupMenu menu;

    for (int i = 0; i < recentFiles.getNumFiles(); ++i)
    {
        const auto file = recentFiles.getFile (i);
        // Files that no longer exist are listed but disabled.
        menu.addItem (file.getFileName() + "   (" + file.getParentDirectory().getFullPathName() + ")", file.existsAsFile(), false,
                      [this, file] { openFile (file); });
    }

    if (recentFiles.getNumFiles() == 0)
        menu.addItem ("No recent files", false, false, nullptr);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (getStrip()));
}

void MainWindow::showExportDialog()
{
    // Exporting needs this plug-in's processor and an open file; without either, nothing happens.
    auto* processor = dynamic_cast<KestrinAudioProcessor*> (pluginHolder->processor.get());
    const auto& audio = player->getAudio();

    if (processor == nullptr || audio == nullptr)
        return;

    // At most one export dialog: a second request brings the existing one forward.
    if (exportWindow != nullptr)
    {
        exportWindow->toFront (true);
        return;
    }

    auto panel = std::make_unique<ExportPanel> (*processor, audio->file);
    // Leaving the modal state deletes the dialog (see enterModalState below); the SafePointer then
    // reads null.
    panel->onClose = [this]
    {
        if (exportWindow != nullptr)
            exportWindow->exitModalState (0);
    };
    panel->onExported = [this] (const juce::File& file)
    {
        if (auto* strip = getStrip())
            strip->showMessage ("Exported " + file.getFullPathName(), false);
    };

    auto* dialog = new ExportWindow (std::move (panel), *this);
    // Modal, with keyboard focus, and deleted by the framework when dismissed, which is why only a
    // SafePointer is kept.
    dialog->enterModalState (true, nullptr, true);
    exportWindow = dialog;
}

ExportPanel* MainWindow::getExportPanel() const noexcept
{
    return exportWindow != nullptr ? dynamic_cast<ExportPanel*> (exportWindow->getContentComponent()) : nullptr;
}

void MainWindow::placeFromSettings()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A value no real window position takes, marking "no saved place".
    constexpr int unset = -100000;
    auto x = unset, y = unset;

    if (auto* settings = pluginHolder->settings.get())
    {
        x = settings->getIntValue ("windowX", unset);
        y = settings->getIntValue ("windowY", unset);
    }

    if (x == unset || y == unset)
    {
        const auto* primary = displays.getPrimaryDisplay();
        // With no primary display a 1280x1024 area is assumed, so an 800x600 window lands at (240,
        // 212).
        const auto area = primary != nullptr ? primary->userArea : juce::Rectangle<int> (0, 0, 1280, 1024);
        x = area.getCentreX() - getWidth() / 2;
        y = area.getCentreY() - getHeight() / 2;
    }

    setTopLeftPosition (x, y);
    keepWithinWorkArea();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    // Sits in the title bar at its left, 8 px shorter than the bar: a 30 px bar gives a 22 px
    // button from y = 6.
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);

    // A panel that grows (its size menu, the corner, a restored state) must still fit the screen.
    keepWithinWorkArea();
}

void MainWindow::keepWithinWorkArea()
{
    // Shrinking the panel and moving the window both trigger resized, which calls back here; the
    // flag stops that recursion.
    if (fitting || content == nullptr)
        return;

    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());

    if (display == nullptr)
        return;

    const auto area = display->userArea;
    // The frame is what the window adds around the content (title bar and borders).
    const juce::Point<int> frame { getWidth() - content->getWidth(), getHeight() - content->getHeight() };

    // Shrinks the content to the area less the frame, so the whole window then fits.
    if (getWidth() > area.getWidth() || getHeight() > area.getHeight())
        content->shrinkTo (juce::Point<int> (area.getWidth(), area.getHeight()) - frame);

    const auto bounds = getBounds();
    // Only the position of the constrained rectangle is used, so the window is moved into the
    // area, never resized here.
    const auto placed = bounds.constrainedWithin (area);

    if (placed.getPosition() != bounds.getPosition())
        setTopLeftPosition (placed.getPosition());
}

// The notice text and whether play is possible both depend on the current device.
void MainWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (content != nullptr)
        content->updateNotice();
}

void MainWindow::closeButtonPressed()
{
    auto* panel = getExportPanel();

    // With no export running, the window quits straight away.
    if (panel == nullptr || ! panel->isExporting())
    {
        saveStateAndQuit();
        return;
    }

    // The alert answers later, when the window may already be gone.
    juce::Component::SafePointer<MainWindow> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Cancel the export?",
                                        "An export to " + panel->getTarget().getFullPathName()
                                            + " is under way. Quitting cancels it, and nothing of it is written.",
                                        "Cancel export and quit", "Keep exporting", this,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis] (int result)
                                            {
        // 1 is the first button, "Cancel export and quit"; any other answer keeps the export and
        // the window.
        if (safeThis == nullptr || result != 1)
            return;

        // Cancels the render and removes its temporary file.
        safeThis->exportWindow.deleteAndZero();
        safeThis->saveStateAndQuit();
                                        }));
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    // The framework disables the title bar's buttons while another window is active (the export
    // dialog): closing must stay possible.
    if (auto* close = getCloseButton())
        close->setEnabled (true);
}

void MainWindow::saveStateAndQuit()
{
    // Writes the processor's state into the settings so the next start restores it.
    pluginHolder->savePluginState();

    if (quitApp != nullptr)
        quitApp();
}

void MainWindow::showProblem (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", this);
}

void MainWindow::showLoadStateDialog()
{
    auto* settings = pluginHolder->settings.get();
    // Starts where the last successfully loaded state was, else the user's documents folder.
    const auto last = settings != nullptr ? juce::File (settings->getValue (lastStateFileKey)) : juce::File();
    const auto start = last != juce::File() ? last : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Any file may be picked; restoreStateFile decides whether it is a state.
    stateChooser = std::make_unique<juce::FileChooser> ("Load a saved state", start, "*");
    stateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [this] (const juce::FileChooser& chooser)
                               {
        if (chooser.getResult() != juce::File())
            loadStateFrom (chooser.getResult());
    });
}

juce::String MainWindow::loadStateFrom (const juce::File& file)
{
    auto* processor = dynamic_cast<KestrinAudioProcessor*> (pluginHolder->processor.get());

    if (processor == nullptr)
        return {};

    const auto reading = restoreStateFile (file, *processor);

    // On an error the processor keeps its state and the last-file setting is left alone.
    if (reading.error.isNotEmpty())
    {
        showProblem ("Load a saved state", reading.error);
        return reading.error;
    }

    if (auto* settings = pluginHolder->settings.get())
        settings->setValue (lastStateFileKey, file.getFullPathName());

    // Persists the loaded state at once, as if the user had saved it.
    pluginHolder->savePluginState();

    // Warnings mean the state loaded but some of it had to be changed; these are shown and
    // returned.
    if (! reading.warnings.isEmpty())
    {
        const auto text = "Loaded, with these changes:\n" + reading.warnings.joinIntoString ("\n");
        showProblem ("Load a saved state", text);
        return text;
    }

    if (auto* strip = getStrip())
        strip->showMessage ("Loaded " + file.getFullPathName(), false);

    return {};
}

void MainWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem ("Audio/MIDI Settings...", [this] { pluginHolder->showAudioSettingsDialog(); });
    menu.addSeparator();
    menu.addItem ("Save current state...", [this] { pluginHolder->askUserToSaveState(); });
    menu.addItem ("Load a saved state...", [this] { showLoadStateDialog(); });
    menu.addSeparator();
    menu.addItem ("Reset to default state", [this] { resetToDefaultState(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
}

void MainWindow::resetToDefaultState()
{
    // Teardown in order: the export panel (it refers to the processor), the player's hold on the
    // processor, then the editor with the content, before the processor is deleted.
    exportWindow.deleteAndZero();
    detachPlayer();
    player->setProcessor (nullptr);
    clearContentComponent();
    // Cleared so getters and keepWithinWorkArea do not reach the deleted content before it is
    // rebuilt.
    content = nullptr;
    pluginHolder->deletePlugin();

    // Drops the state the holder saved under this key, so the old state no longer stands in the
    // settings.
    if (auto* settings = pluginHolder->settings.get())
        settings->removeValue ("filterState");

    pluginHolder->createPlugin();
    player->setProcessor (pluginHolder->processor.get());
    attachPlayer();
    createContent();
    // The new panel may be larger than the old one and must still fit the screen.
    keepWithinWorkArea();
}
} // namespace Kestrin
