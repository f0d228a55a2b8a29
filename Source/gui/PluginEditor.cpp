/*
 * The plugin's editor: a panel component of fixed base size, scaled to the window by an affine
 * transform, holding the parameter controls built from the panel table plus the preset bar, slot
 * switch and meters. The scale runs both ways: setPanelScale and applyScale size the window, while
 * resized derives the scale from whatever size it gets and reports it to the processor unless
 * applyScale caused the resize. A timer polls the processor for preset changes made on other
 * threads, scale changes held by the instance, and meter levels, slowing down while both meters
 * are dark. Painting draws the background, logos, bolts and selector frames under the panel's
 * transform.
 */
#include "PluginEditor.h"

#include "PanelLayout.h"
#include "UserPanelScale.h"
#include "plugin/PanelScale.h"

#include <BinaryData.h>

namespace
{
constexpr int panelWidth = Kestrin::PanelLayout::width;
constexpr int panelHeight = Kestrin::PanelLayout::height;

std::unique_ptr<juce::Drawable> loadDrawable (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

KestrinAudioProcessorEditor::KestrinAudioProcessorEditor (KestrinAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    // Held for the whole constructor, so the sizes set while building are not taken for a user's
    // resize.
    const juce::ScopedValueSetter<bool> settingUp (applyingScale, true);
    setLookAndFeel (&mainLookAndFeel);
    // The panel ignores clicks on itself but passes them to its children, so a click on bare panel
    // reaches the editor's mouseDown and can open the scale menu.
    panel.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (panel);

    logoDrawable = loadDrawable (BinaryData::kestrinlogo_png, BinaryData::kestrinlogo_pngSize);
    makerLogoDrawable = loadDrawable (BinaryData::tarnwick_png, BinaryData::tarnwick_pngSize);

    // controls[i] belongs to Panel::places[i]; layOutPanel relies on the parameter places coming
    // first in the table.
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i] = Kestrin::ParameterControl::create (Kestrin::Panel::places[i], audioProcessor.apvts, panel,
                                                         { mainLookAndFeel, smallKnobLookAndFeel });

    // These parts are positioned from their own table places by layOutPanel.
    for (auto* part : std::initializer_list<juce::Component*> { &presetBar, &slotSwitch, &inputMeter, &outputMeter })
        panel.addAndMakeVisible (part);

    audioProcessor.getPresetManager().addChangeListener (this);

    // Undo and redo keys reach the panel from whatever part of it was clicked.
    setWantsKeyboardFocus (true);
    // Listens to every child too, so a click anywhere on the panel can take keyboard focus.
    addMouseListener (&focusOnClick, true);

    allowResizingBetweenTheScales();
    // Clears any pending scale change, so the first timer tick does not apply again what is
    // applied here.
    audioProcessor.takePanelScaleChange();
    const auto instanceScale = audioProcessor.getPanelScale();
    // The instance's own scale wins; zero or less means it has none yet, and the user's saved
    // scale is used.
    applyScale (instanceScale > 0.0f ? instanceScale : Kestrin::UserPanelScale::load());

    startTimer (1000 / meterTimerHz);
}

KestrinAudioProcessorEditor::~KestrinAudioProcessorEditor()
{
    // Stopped first so no tick runs while the editor is being torn down.
    stopTimer();
    audioProcessor.getPresetManager().removeChangeListener (this);
    removeMouseListener (&focusOnClick);

    // A size dragged to with the corner or the host's frame becomes the user's for new panels.
    if (resizedByUser)
        Kestrin::UserPanelScale::save (getPanelScale());

    // Cleared so no component still refers to mainLookAndFeel once the editor's members go.
    setLookAndFeel (nullptr);
}

// Every size keeps the panel's proportions; the host may resize it too where its format allows.
void KestrinAudioProcessorEditor::allowResizingBetweenTheScales()
{
    setResizable (true, true);
    // The limits are the panel's base size times the smallest and largest scales, rounded to whole
    // pixels.
    setResizeLimits (juce::roundToInt (panelWidth * Kestrin::PanelScale::smallest),
                     juce::roundToInt (panelHeight * Kestrin::PanelScale::smallest),
                     juce::roundToInt (panelWidth * Kestrin::PanelScale::largest),
                     juce::roundToInt (panelHeight * Kestrin::PanelScale::largest));
    getConstrainer()->setFixedAspectRatio ((double) panelWidth / (double) panelHeight);
}

float KestrinAudioProcessorEditor::getPanelScale() const
{
    return shownScale;
}

void KestrinAudioProcessorEditor::setPanelScale (float scale)
{
    // Clamped before the processor stores it, so the instance never keeps a scale the editor
    // cannot show.
    const auto clamped = juce::jlimit (Kestrin::PanelScale::smallest, Kestrin::PanelScale::largest, scale);
    audioProcessor.setPanelScale (clamped);
    applyScale (clamped);
}

void KestrinAudioProcessorEditor::applyScale (float scale)
{
    const juce::ScopedValueSetter<bool> resizing (applyingScale, true);
    // A scale of 1.25 gives 875 x 775.
    setSize (juce::roundToInt ((float) panelWidth * scale), juce::roundToInt ((float) panelHeight * scale));
    // setSize does nothing when the size is already right; the panel still takes the scale.
    resized();
}

juce::PopupMenu KestrinAudioProcessorEditor::createScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Panel size");
    const auto current = getPanelScale();

    // Each item is ticked when it lies within 0.005 of the shown scale; a SafePointer guards the
    // callback because the menu runs asynchronously and the editor may be gone when a choice is
    // made.
    for (const auto scale : Kestrin::PanelScale::choices)
        menu.addItem (juce::String (juce::roundToInt (scale * 100.0f)) + " %", true, std::abs (current - scale) < 0.005f,
                      [safeThis = juce::Component::SafePointer (this), scale]
                      {
            if (safeThis != nullptr)
            {
                safeThis->setPanelScale (scale);
                // A choice made here also becomes the saved scale for new panels, which
                // setPanelScale alone does not do.
                Kestrin::UserPanelScale::save (scale);
            }
        });

    return menu;
}

void KestrinAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        createScaleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

bool KestrinAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Lowercased so Z and z give the same key code.
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    // The command modifier is required and Alt rules the key out.
    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    auto& history = audioProcessor.getHistory();

    // Command+Z undoes; Command+Shift+Z and Command+Y redo; Command+Shift+Y is left unhandled.
    if (code == 'z' && ! modifiers.isShiftDown())
        history.undo();
    else if ((code == 'z' && modifiers.isShiftDown()) || (code == 'y' && ! modifiers.isShiftDown()))
        history.redo();
    else
        return false;

    // Shown at once rather than waiting for a preset manager notification or a timer tick.
    showPresetsNow();
    return true;
}

void KestrinAudioProcessorEditor::FocusOnClick::mouseDown (const juce::MouseEvent&)
{
    // Grabbed only when neither the editor nor any child has focus, so a child that just took
    // focus keeps it.
    if (! editor.hasKeyboardFocus (true))
        editor.grabKeyboardFocus();
}

void KestrinAudioProcessorEditor::parentHierarchyChanged()
{
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void KestrinAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showPresetsNow();
}

void KestrinAudioProcessorEditor::showPresetsNow()
{
    presetBar.refresh();
    slotSwitch.refresh();
}

void KestrinAudioProcessorEditor::timerCallback()
{
    // Changes the host made from its own threads: a program, automation, a restored state.
    if (audioProcessor.getPresetManager().takeChangeFromElsewhere())
        showPresetsNow();

    // Applied only when it differs by more than 0.001 from what is shown, so a scale this editor
    // reported itself is not applied again.
    if (audioProcessor.takePanelScaleChange())
        if (const auto instanceScale = audioProcessor.getPanelScale(); std::abs (instanceScale - getPanelScale()) > 0.001f)
            applyScale (instanceScale);

    const auto levels = audioProcessor.getLevels();
    inputMeter.setLevels (levels.inputLeft, levels.inputRight);
    outputMeter.setLevels (levels.outputLeft, levels.outputRight);

    // With dark meters and nothing coming in, a slow look is enough; sound brings back the fast one.
    const auto still = inputMeter.isDark() && outputMeter.isDark();
    const auto wanted = still ? idleTimerHz : meterTimerHz;

    // The timer is restarted only when the rate changes; restarting it every tick would keep
    // resetting its phase.
    if (getTimerInterval() != 1000 / wanted)
        startTimer (1000 / wanted);
}

void KestrinAudioProcessorEditor::resized()
{
    // A zero size would give a scale of 0, so nothing is laid out until there is a real size.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The smaller of the two ratios, should a host give a size off the panel's proportions, and
    // never past the limits (what is shown is what the instance keeps, so the timer has nothing
    // to correct against a host that insists on its size).
    const auto scale = juce::jlimit (Kestrin::PanelScale::smallest, Kestrin::PanelScale::largest,
                                     juce::jmin ((float) getWidth() / (float) panelWidth,
                                                 (float) getHeight() / (float) panelHeight));

    shownScale = scale;
    panel.setTransform (juce::AffineTransform::scale (scale));
    // The bounds stay the base size in the panel's own coordinates; only the transform makes it
    // larger or smaller on screen.
    panel.setBounds (0, 0, panelWidth, panelHeight);

    // Only a resize that applyScale did not start counts as the user's: it is stored in the
    // instance and saved as the user's scale when the editor closes.
    if (! applyingScale)
    {
        resizedByUser = true;
        audioProcessor.setPanelScale (scale);
    }

    layOutPanel();
}

juce::Component* KestrinAudioProcessorEditor::partWithoutParameter (Kestrin::Panel::Control control)
{
    using Kestrin::Panel::Control;

    switch (control)
    {
        case Control::presetBar: return &presetBar;
        case Control::slotSwitch: return &slotSwitch;
        case Control::inputMeter: return &inputMeter;
        case Control::outputMeter: return &outputMeter;
        case Control::largeKnob:
        case Control::mediumKnob:
        case Control::smallKnob:
        case Control::selector:
        case Control::choiceButtons:
        case Control::switchButton:
        case Control::stackedSwitch: break;
    }

    return nullptr;
}

void KestrinAudioProcessorEditor::layOutPanel()
{
    // The layout does not depend on the window's size, since everything is placed in base
    // coordinates.
    const auto bounds = Kestrin::PanelLayout::placeAll();

    // Places within controls.size() are parameter controls; each later one gets one of the four
    // parts, or nothing if its control kind has none.
    for (size_t i = 0; i < bounds.size(); ++i)
        if (i < controls.size())
            controls[i]->setBounds (bounds[i]);
        else if (auto* part = partWithoutParameter (Kestrin::Panel::places[i].control))
            part->setBounds (bounds[i]);
}

void KestrinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Kestrin::Colors::background); // behind the panel, if a host's size is off its proportions
    // Painting under the panel's transform lets everything below be drawn in base coordinates.
    g.addTransform (panel.getTransform());
    paintPanel (g, juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize));
}

void KestrinAudioProcessorEditor::paintPanel (juce::Graphics& g, const juce::Image& background)
{
    const auto bounds = panel.getLocalBounds();
    const auto boundsF = bounds.toFloat();

    if (background.isValid())
        g.drawImage (background, boundsF, juce::RectanglePlacement::fillDestination);
    else
        g.fillAll (Kestrin::Colors::background);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (boundsF.reduced (1.0f), 10.0f, 2.0f);

    if (logoDrawable != nullptr)
        logoDrawable->drawWithin (g, bounds.withHeight (70).reduced (30, 20).toFloat(), juce::RectanglePlacement::centred, 1.0f);

    if (makerLogoDrawable != nullptr)
        makerLogoDrawable->drawWithin (g,
                                       bounds.withTrimmedTop (juce::jmax (bounds.getHeight() - 30, 0)).reduced (320, 8).toFloat(),
                                       juce::RectanglePlacement::centred, 1.0f);

    const auto bolt = juce::ImageCache::getFromMemory (BinaryData::bolt_png, BinaryData::bolt_pngSize);

    if (bolt.isValid())
    {
        const auto w = (float) bounds.getWidth();
        const auto h = (float) bounds.getHeight();

        // A 16 px bolt 12 px in from each corner; w - 28 is 12 px plus the bolt's width from the
        // right edge.
        for (const auto corner : { juce::Point<float> { 12.0f, 12.0f }, juce::Point<float> { w - 28.0f, 12.0f },
                                   juce::Point<float> { 12.0f, h - 28.0f }, juce::Point<float> { w - 28.0f, h - 28.0f } })
            g.drawImage (bolt, { corner.x, corner.y, 16.0f, 16.0f }, juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colour (0xff222222));

    // Only a selector gives a non-empty frame; every other control returns an empty rectangle and
    // is skipped.
    for (const auto& control : controls)
        if (const auto frame = control->getFrame(); ! frame.isEmpty())
            g.drawRoundedRectangle (frame.toFloat(), 4.0f, 2.0f);
}
