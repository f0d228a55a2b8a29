/*
 * Stacks the audio notice, the transport strip and the plug-in's editor from top to bottom,
 * drawing the notice and strip at their base sizes scaled by the editor's panel scale. The
 * component's size follows the editor: a component listener refits it whenever the editor resizes,
 * and updateNotice refits it when the notice appears or disappears. updateNotice recomputes the
 * notice text, whether the strip may play, and the size in one pass. MainWindow calls shrinkTo
 * when the window would outgrow its screen.
 */
#include "MainWindowContent.h"

#include "gui/PluginEditor.h"
#include "plugin/PanelScale.h"

namespace Kestrin
{
namespace
{
// Returns "" when there is nothing to say; a missing device outranks the mute.
juce::String noticeFor (juce::StandalonePluginHolder& holder, const FilePlayer& player)
{
    if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
        return "Playback needs an audio device, and none is available. Opening and exporting files still work.";

    // The mute only matters while the input is what plays.
    if (player.getSource() == FilePlayer::Source::input && holder.getProcessorHasPotentialFeedbackLoop()
        && (bool) holder.getMuteInputValue().getValue())
        return "The audio input is muted, so that speakers cannot feed back into a microphone; unmute it in the settings.";

    return {};
}
} // namespace

// createEditorIfNeeded may give no editor; every use below checks for that.
MainWindowContent::MainWindowContent (juce::StandalonePluginHolder& holderToUse, FilePlayer& playerToUse)
    : holder (holderToUse), player (playerToUse), strip (player), editor (holder.processor->createEditorIfNeeded())
{
    notice.onOpenSettings = [this] { holder.showAudioSettingsDialog(); };
    addChildComponent (notice);

    strip.onSourceChanged = [this] { updateNotice(); };
    addAndMakeVisible (strip);

    if (editor != nullptr)
    {
        addAndMakeVisible (editor.get());
        editor->addComponentListener (this);
    }

    // Follows the holder's mute value, so a change made in the settings reaches this component as
    // a listener call.
    muted.referTo (holder.getMuteInputValue());
    muted.addListener (this);
    updateNotice();
}

MainWindowContent::~MainWindowContent()
{
    muted.removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        // The processor is told before the editor is destroyed with this component.
        holder.processor->editorBeingDeleted (editor.get());
    }
}

void MainWindowContent::updateNotice()
{
    const auto text = noticeFor (holder, player);
    notice.setMessage (text);
    notice.setVisible (text.isNotEmpty());
    strip.setCanPlay (holder.deviceManager.getCurrentAudioDevice() != nullptr);
    // Showing or hiding the notice changes the height above the panel, so the size is recomputed.
    fitToEditor();
}

bool MainWindowContent::shrinkTo (juce::Point<int> largest)
{
    auto* panel = dynamic_cast<KestrinAudioProcessorEditor*> (editor.get());

    if (panel == nullptr)
        return false;

    const auto scale = panel->getPanelScale();
    // The shrink factor is the tighter of width and height: if the space is 900 px wide and the
    // strip is 1200 px at the current scale, fit is 0.75 unless the height is tighter still.
    const auto fit = juce::jmin ((float) largest.x / ((float) TransportStrip::baseWidth * scale),
                                 (float) largest.y / ((float) (baseHeightAbovePanel() + panelBaseHeight) * scale));
    // Just below the exact fit, so that rounding cannot leave a pixel over; never below the
    // smallest size the panel has.
    const auto fitting = juce::jmax (PanelScale::smallest, scale * fit * 0.999f);

    // Nothing to do when everything already fits, or when the smallest scale is no smaller than
    // the current one.
    if (fit >= 1.0f || fitting >= scale)
        return false;

    panel->setPanelScale (fitting);
    return true;
}

void MainWindowContent::resized()
{
    const auto scale = panelScale();
    const auto noticeHeight = notice.isVisible() ? AudioNotice::height : 0;

    notice.setBounds (0, 0, TransportStrip::baseWidth, AudioNotice::height);
    notice.setTransform (juce::AffineTransform::scale (scale));
    strip.setBounds (0, 0, TransportStrip::baseWidth, TransportStrip::baseHeight);
    // The strip is pushed below the notice by its scaled height: a 30 px notice at scale 1.5
    // shifts it 45 px.
    strip.setTransform (juce::AffineTransform::scale (scale).translated (0.0f, (float) noticeHeight * scale));

    if (editor != nullptr)
        editor->setTopLeftPosition (0, panelTop());
}

bool MainWindowContent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        strip.togglePlay();
        return true;
    }

    return false;
}

void MainWindowContent::filesDropped (const juce::StringArray& files, int, int)
{
    // Only a drop of exactly one file opens anything.
    if (files.size() == 1 && onFileDropped != nullptr)
        onFileDropped (juce::File (files[0]));
}

float MainWindowContent::panelScale() const
{
    auto* panel = dynamic_cast<KestrinAudioProcessorEditor*> (editor.get());
    return panel != nullptr ? panel->getPanelScale() : 1.0f;
}

int MainWindowContent::baseHeightAbovePanel() const
{
    return (notice.isVisible() ? AudioNotice::height : 0) + TransportStrip::baseHeight;
}

void MainWindowContent::fitToEditor()
{
    // The width is the editor's; the strip and notice are scaled to match it.
    if (editor != nullptr)
        setSize (editor->getWidth(), panelTop() + editor->getHeight());

    resized();
}

void MainWindowContent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves alone change nothing about the size.
    if (wasResized)
        fitToEditor();
}
} // namespace Kestrin
