#pragma once

#include "AudioNotice.h"
#include "FilePlayer.h"
#include "TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Kestrin
{
// What fills the main window: the notice and the file strip above the editor, both scaled with the
// panel; it takes the editor's width and their height plus the editor's, and follows the editor when
// that resizes itself. Files dropped anywhere on it are opened, and the space bar plays and pauses.
class MainWindowContent final : public juce::Component,
                                public juce::FileDragAndDropTarget,
                                private juce::ComponentListener,
                                private juce::Value::Listener
{
public:
    // Makes the holder's processor's editor; the holder and the player outlive the content.
    MainWindowContent (juce::StandalonePluginHolder& holder, FilePlayer& player);
    ~MainWindowContent() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    TransportStrip& getStrip() noexcept { return strip; }
    juce::String getNoticeText() const { return notice.isVisible() ? notice.getMessage() : juce::String(); }

    // Called with the one file dropped on the content.
    std::function<void (const juce::File&)> onFileDropped;

    void updateNotice();

    // Shrinks the panel so that the content is at most this large; false when it cannot.
    bool shrinkTo (juce::Point<int> largest);

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override { return files.size() == 1; }
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    static constexpr int panelBaseHeight = 620;

    float panelScale() const;
    int baseHeightAbovePanel() const;
    int panelTop() const { return juce::roundToInt ((float) baseHeightAbovePanel() * panelScale()); }
    void fitToEditor();

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;
    void valueChanged (juce::Value&) override { updateNotice(); }

    juce::StandalonePluginHolder& holder;
    FilePlayer& player;
    AudioNotice notice;
    TransportStrip strip;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value muted;
};
} // namespace Kestrin
