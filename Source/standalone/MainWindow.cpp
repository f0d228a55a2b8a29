#include "MainWindow.h"

#include "gui/PluginEditor.h"
#include "plugin/PanelScale.h"

namespace Kestrin
{
namespace
{
juce::String noticeFor (juce::StandalonePluginHolder& holder)
{
    if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
        return "No audio device is available. Choose one in Options > Audio/MIDI Settings.";

    if (holder.getProcessorHasPotentialFeedbackLoop() && (bool) holder.getMuteInputValue().getValue())
        return "The audio input is muted, so that speakers cannot feed back into a microphone; unmute it in the settings.";

    return {};
}
} // namespace

// The notice strip above the editor; it takes the editor's size plus the strip's, and follows
// the editor when that resizes itself.
class MainWindow::Content final : public juce::Component,
                                  private juce::ComponentListener,
                                  private juce::Value::Listener
{
public:
    explicit Content (MainWindow& windowToFill)
        : window (windowToFill),
          editor (window.getPluginHolder().processor->createEditorIfNeeded())
    {
        notice.onOpenSettings = [this] { window.getPluginHolder().showAudioSettingsDialog(); };
        addChildComponent (notice);

        if (editor != nullptr)
        {
            addAndMakeVisible (editor.get());
            editor->addComponentListener (this);
        }

        muted.referTo (window.getPluginHolder().getMuteInputValue());
        muted.addListener (this);
        updateNotice();
    }

    ~Content() override
    {
        muted.removeListener (this);

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            window.getPluginHolder().processor->editorBeingDeleted (editor.get());
        }
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    juce::String getNoticeText() const { return notice.isVisible() ? notice.getMessage() : juce::String(); }

    void updateNotice()
    {
        const auto text = noticeFor (window.getPluginHolder());
        notice.setMessage (text);
        notice.setVisible (text.isNotEmpty());
        fitToEditor();
    }

    // Shrinks the panel so that the content is at most this large; false when it cannot.
    bool shrinkTo (juce::Point<int> largest)
    {
        auto* panel = dynamic_cast<KestrinAudioProcessorEditor*> (editor.get());

        if (panel == nullptr)
            return false;

        const auto scale = panel->getPanelScale();
        const auto fit = juce::jmin ((float) largest.x / (float) panel->getWidth(),
                                     (float) (largest.y - noticeHeight()) / (float) panel->getHeight());
        // Just below the exact fit, so that rounding cannot leave a pixel over; never below the
        // smallest size the panel has.
        const auto fitting = juce::jmax (PanelScale::smallest, scale * fit * 0.999f);

        if (fit >= 1.0f || fitting >= scale)
            return false;

        panel->setPanelScale (fitting);
        return true;
    }

    void resized() override
    {
        auto area = getLocalBounds();

        if (notice.isVisible())
            notice.setBounds (area.removeFromTop (noticeHeight()));

        if (editor != nullptr)
            editor->setTopLeftPosition (area.getTopLeft());
    }

private:
    int noticeHeight() const { return notice.isVisible() ? AudioNotice::height : 0; }

    void fitToEditor()
    {
        if (editor != nullptr)
            setSize (editor->getWidth(), editor->getHeight() + noticeHeight());

        resized();
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            fitToEditor();
    }

    void valueChanged (juce::Value&) override { updateNotice(); }

    MainWindow& window;
    AudioNotice notice;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value muted;
};

//==============================================================================
MainWindow::MainWindow (juce::PropertySet* settings)
    : juce::DocumentWindow ("Kestrin", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    pluginHolder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
    pluginHolder->deviceManager.addChangeListener (this);

    createContent();
    placeFromSettings();
}

MainWindow::~MainWindow()
{
    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }

    pluginHolder->deviceManager.removeChangeListener (this);
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

juce::AudioProcessorEditor* MainWindow::getEditor() const noexcept
{
    return content != nullptr ? content->getEditor() : nullptr;
}

juce::String MainWindow::getNoticeText() const
{
    return content != nullptr ? content->getNoticeText() : juce::String();
}

void MainWindow::createContent()
{
    content = new Content (*this);
    setContentOwned (content, true);
}

void MainWindow::placeFromSettings()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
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
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);

    // A panel that grows (its size menu, the corner, a restored state) must still fit the screen.
    keepWithinWorkArea();
}

void MainWindow::keepWithinWorkArea()
{
    if (fitting || content == nullptr)
        return;

    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());

    if (display == nullptr)
        return;

    const auto area = display->userArea;
    const juce::Point<int> frame { getWidth() - content->getWidth(), getHeight() - content->getHeight() };

    if (getWidth() > area.getWidth() || getHeight() > area.getHeight())
        content->shrinkTo (juce::Point<int> (area.getWidth(), area.getHeight()) - frame);

    const auto bounds = getBounds();
    const auto placed = bounds.constrainedWithin (area);

    if (placed.getPosition() != bounds.getPosition())
        setTopLeftPosition (placed.getPosition());
}

void MainWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (content != nullptr)
        content->updateNotice();
}

void MainWindow::closeButtonPressed()
{
    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void MainWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem ("Audio/MIDI Settings...", [this] { pluginHolder->showAudioSettingsDialog(); });
    menu.addSeparator();
    menu.addItem ("Save current state...", [this] { pluginHolder->askUserToSaveState(); });
    menu.addItem ("Load a saved state...", [this] { pluginHolder->askUserToLoadState(); });
    menu.addSeparator();
    menu.addItem ("Reset to default state", [this] { resetToDefaultState(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
}

void MainWindow::resetToDefaultState()
{
    pluginHolder->stopPlaying();
    clearContentComponent();
    content = nullptr;
    pluginHolder->deletePlugin();

    if (auto* settings = pluginHolder->settings.get())
        settings->removeValue ("filterState");

    pluginHolder->createPlugin();
    createContent();
    pluginHolder->startPlaying();
    keepWithinWorkArea();
}
} // namespace Kestrin
