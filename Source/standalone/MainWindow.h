#pragma once

#include "AudioNotice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Kestrin
{
// The app's window: the plug-in's panel, played through an audio device by the framework's
// plug-in holder, with an Options button in the title bar (audio settings, saving and loading a
// state, a reset) and a strip above the panel when there is no sound to be had. The window always
// stays within the work area of its screen: a panel size too large for it is shown as large as fits.
class MainWindow final : public juce::DocumentWindow,
                         private juce::ChangeListener
{
public:
    // The settings keep the state, the audio set-up and the window's place; not owned.
    explicit MainWindow (juce::PropertySet* settings);
    ~MainWindow() override;

    juce::StandalonePluginHolder& getPluginHolder() noexcept { return *pluginHolder; }
    juce::AudioProcessorEditor* getEditor() const noexcept;

    // What the strip above the panel says; "" when it is hidden.
    juce::String getNoticeText() const;

    void closeButtonPressed() override;
    void resized() override;

private:
    class Content;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showOptionsMenu();
    void resetToDefaultState();
    void createContent();
    void placeFromSettings();

    // Moves the window into its screen's work area, first shrinking the panel when the window
    // is larger than that area.
    void keepWithinWorkArea();

    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    Content* content = nullptr; // owned by the window
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace Kestrin
