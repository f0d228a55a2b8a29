#include "PluginEditor.h"

#include "UserPanelScale.h"
#include "plugin/PanelScale.h"

#include <BinaryData.h>

namespace
{
namespace ID = Kestrin::Parameters::ID;

constexpr int editorWidth = 700;
constexpr int editorHeight = 620;

std::unique_ptr<juce::Drawable> loadDrawable (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

KestrinAudioProcessorEditor::KestrinAudioProcessorEditor (KestrinAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p)
{
    const juce::ScopedValueSetter<bool> settingUp (applyingScale, true);
    setLookAndFeel (&mainLookAndFeel);
    panel.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (panel);

    logoDrawable = loadDrawable (BinaryData::kestrinlogo_png, BinaryData::kestrinlogo_pngSize);
    makerLogoDrawable = loadDrawable (BinaryData::tarnwick_png, BinaryData::tarnwick_pngSize);

    for (auto* knob : { &driveKnob, &warmthKnob, &mixKnob })
        knob->getSlider().setLookAndFeel (&mainLookAndFeel);

    for (auto* knob : { &outputKnob, &lowCutKnob, &highCutKnob })
        knob->getSlider().setLookAndFeel (&smallKnobLookAndFeel);

    for (auto* knob : { &driveKnob, &warmthKnob, &lowCutKnob, &highCutKnob, &mixKnob, &outputKnob })
        panel.addAndMakeVisible (*knob);

    setupTypeButtons();

    panel.addAndMakeVisible (presetBar);
    panel.addAndMakeVisible (slotSwitch);
    presetBar.onSettingsChanged = [this] { showSettingsNow(); };
    slotSwitch.onSettingsChanged = [this] { showSettingsNow(); };

    // Undo and redo keys reach the panel from whatever part of it was clicked.
    setWantsKeyboardFocus (true);
    addMouseListener (&focusOnClick, true);

    saturationTypeLabel.setText ("SATURATION TYPE", juce::dontSendNotification);
    saturationTypeLabel.setFont (Kestrin::Fonts::getFont (12.0f));
    saturationTypeLabel.setJustificationType (juce::Justification::centred);
    saturationTypeLabel.setColour (juce::Label::textColourId, Kestrin::Colors::textDim);
    panel.addAndMakeVisible (saturationTypeLabel);

    currentType = (int) plainValue (ID::saturationType);
    const std::array<Kestrin::TypeButton*, 4> typeButtons { &tapeButton, &tubeButton, &transistorButton, &diodeButton };

    for (int i = 0; i < (int) typeButtons.size(); ++i)
        typeButtons[(size_t) i]->setActive (currentType == i);

    auto& apvts = audioProcessor.apvts;
    const auto attach = [&apvts] (Kestrin::RotaryKnob& knob, const char* parameterID)
    {
        if (auto* parameter = apvts.getParameter (parameterID))
            knob.setValueUnit (parameter->getLabel());

        return std::make_unique<SliderAttachment> (apvts, parameterID, knob.getSlider());
    };

    driveAttachment = attach (driveKnob, ID::drive);
    warmthAttachment = attach (warmthKnob, ID::warmth);
    lowCutAttachment = attach (lowCutKnob, ID::lowCut);
    highCutAttachment = attach (highCutKnob, ID::highCut);
    mixAttachment = attach (mixKnob, ID::mix);
    outputAttachment = attach (outputKnob, ID::outputGain);

    for (const auto& [button, parameterID] : { std::pair { &subGuardButton, ID::subProtection }, std::pair { &bypassButton, ID::bypass } })
    {
        button->setClickingTogglesState (false);
        button->setActive (plainValue (parameterID) > 0.5f);
        button->onClick = [this, id = juce::String (parameterID)] { toggleSwitch (id); };
        panel.addAndMakeVisible (*button);
    }

    panel.addAndMakeVisible (inputMeter);
    panel.addAndMakeVisible (outputMeter);

    // Every size keeps the panel's proportions; the host may resize it too where its format allows.
    setResizable (true, true);
    setResizeLimits (juce::roundToInt (editorWidth * Kestrin::PanelScale::smallest),
                     juce::roundToInt (editorHeight * Kestrin::PanelScale::smallest),
                     juce::roundToInt (editorWidth * Kestrin::PanelScale::largest),
                     juce::roundToInt (editorHeight * Kestrin::PanelScale::largest));
    getConstrainer()->setFixedAspectRatio ((double) editorWidth / (double) editorHeight);

    const auto instanceScale = audioProcessor.panelScale.load();
    applyScale (instanceScale > 0.0f ? instanceScale : Kestrin::UserPanelScale::load());

    startTimerHz (30);
}

KestrinAudioProcessorEditor::~KestrinAudioProcessorEditor()
{
    stopTimer();
    removeMouseListener (&focusOnClick);

    // A size dragged to with the corner or the host's frame becomes the user's for new panels.
    if (resizedByUser)
        Kestrin::UserPanelScale::save (getPanelScale());

    setLookAndFeel (nullptr);
}

float KestrinAudioProcessorEditor::getPanelScale() const
{
    return shownScale;
}

void KestrinAudioProcessorEditor::setPanelScale (float scale)
{
    const auto clamped = juce::jlimit (Kestrin::PanelScale::smallest, Kestrin::PanelScale::largest, scale);
    audioProcessor.panelScale = clamped;
    applyScale (clamped);
}

void KestrinAudioProcessorEditor::applyScale (float scale)
{
    const juce::ScopedValueSetter<bool> resizing (applyingScale, true);
    setSize (juce::roundToInt ((float) editorWidth * scale), juce::roundToInt ((float) editorHeight * scale));
    // setSize does nothing when the size is already right; the panel still takes the scale.
    resized();
}

juce::PopupMenu KestrinAudioProcessorEditor::createScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Panel size");
    const auto current = getPanelScale();

    for (const auto scale : Kestrin::PanelScale::choices)
        menu.addItem (juce::String (juce::roundToInt (scale * 100.0f)) + " %", true, std::abs (current - scale) < 0.005f,
                      [safeThis = juce::Component::SafePointer (this), scale]
                      {
                          if (safeThis != nullptr)
                          {
                              safeThis->setPanelScale (scale);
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

void KestrinAudioProcessorEditor::setupTypeButtons()
{
    int typeIndex = 0;

    for (auto* button : { &tapeButton, &tubeButton, &transistorButton, &diodeButton })
    {
        button->onClick = [this, typeIndex] { selectType (typeIndex); };
        panel.addAndMakeVisible (*button);
        ++typeIndex;
    }
}

float KestrinAudioProcessorEditor::plainValue (const juce::String& parameterID) const
{
    auto* value = audioProcessor.apvts.getRawParameterValue (parameterID);
    return value != nullptr ? value->load() : 0.0f;
}

void KestrinAudioProcessorEditor::selectType (int typeIndex)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (audioProcessor.apvts.getParameter (ID::saturationType)))
    {
        choice->beginChangeGesture();
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float) typeIndex));
        choice->endChangeGesture();
    }

    updateButtonStatesFromParameters();
}

void KestrinAudioProcessorEditor::toggleSwitch (const juce::String& parameterID)
{
    if (auto* parameter = audioProcessor.apvts.getParameter (parameterID))
    {
        const auto isOn = plainValue (parameterID) > 0.5f;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (isOn ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }

    updateButtonStatesFromParameters();
}

void KestrinAudioProcessorEditor::updateButtonStatesFromParameters()
{
    currentType = (int) plainValue (ID::saturationType);

    int typeIndex = 0;

    for (auto* button : { &tapeButton, &tubeButton, &transistorButton, &diodeButton })
        button->setActive (currentType == typeIndex++);

    subGuardButton.setActive (plainValue (ID::subProtection) > 0.5f);
    bypassButton.setActive (plainValue (ID::bypass) > 0.5f);
}

void KestrinAudioProcessorEditor::showSettingsNow()
{
    updateButtonStatesFromParameters();
    presetBar.refresh();
    slotSwitch.refresh();
}

bool KestrinAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    auto& history = audioProcessor.history;

    if (code == 'z' && ! modifiers.isShiftDown())
        history.undo();
    else if ((code == 'z' && modifiers.isShiftDown()) || (code == 'y' && ! modifiers.isShiftDown()))
        history.redo();
    else
        return false;

    showSettingsNow();
    return true;
}

void KestrinAudioProcessorEditor::FocusOnClick::mouseDown (const juce::MouseEvent&)
{
    if (! editor.hasKeyboardFocus (true))
        editor.grabKeyboardFocus();
}

void KestrinAudioProcessorEditor::parentHierarchyChanged()
{
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void KestrinAudioProcessorEditor::timerCallback()
{
    showSettingsNow();

    // A state the host loads after opening the editor may bring its own size.
    if (const auto instanceScale = audioProcessor.panelScale.load();
        instanceScale > 0.0f && std::abs (instanceScale - getPanelScale()) > 0.001f)
        applyScale (instanceScale);

    auto& engine = audioProcessor.engine;
    inputMeter.setLevels (engine.inputLevelLeft.load(), engine.inputLevelRight.load());
    outputMeter.setLevels (engine.outputLevelLeft.load(), engine.outputLevelRight.load());
}

void KestrinAudioProcessorEditor::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The smaller of the two ratios, should a host give a size off the panel's proportions, and
    // never past the limits (what is shown is what the instance keeps, so the timer has nothing
    // to correct against a host that insists on its size).
    const auto scale = juce::jlimit (Kestrin::PanelScale::smallest, Kestrin::PanelScale::largest,
                                     juce::jmin ((float) getWidth() / (float) editorWidth, (float) getHeight() / (float) editorHeight));

    shownScale = scale;
    panel.setTransform (juce::AffineTransform::scale (scale));
    panel.setBounds (0, 0, editorWidth, editorHeight);

    if (! applyingScale)
    {
        resizedByUser = true;
        audioProcessor.panelScale = scale;
    }

    layOutPanel();
}

void KestrinAudioProcessorEditor::layOutPanel()
{
    const auto width = panel.getWidth();
    auto area = panel.getLocalBounds().reduced (24);
    const auto available = juce::jmax (width - 48, 16);

    // The header band: the preset bar left of the painted logo, the A/B compare right of it.
    presetBar.setBounds (36, 33, 226, 24);
    slotSwitch.setBounds (width - 36 - 226, 33, 226, 24);

    area.removeFromTop (55);
    area.removeFromTop (8);

    const auto knobRow = area.removeFromTop (260);
    const auto rowY = knobRow.getY();
    const auto rowH = knobRow.getHeight();
    const auto c1 = (available - 556) / 2;
    warmthKnob.setBounds (c1 + 12, rowY + 17, 175, juce::jmin (rowH, 195));
    driveKnob.setBounds (c1 + 197, rowY, 210, juce::jmin (rowH, 230));
    mixKnob.setBounds (c1 + 417, rowY + 17, 175, juce::jmin (rowH, 195));

    area.removeFromTop (15);

    auto typeSection = area.removeFromTop (60);
    saturationTypeLabel.setBounds (typeSection.removeFromTop (16).reduced (8, 0));
    typeSection.removeFromTop (6);
    const auto yB = typeSection.getY();
    const auto c2 = (available - 361) / 2;
    int typeIndex = 0;

    for (auto* button : { &tapeButton, &tubeButton, &transistorButton, &diodeButton })
        button->setBounds (c2 + 32 + 90 * typeIndex++, yB, 75, 30);

    bypassButton.setBounds (c2 - 73, yB, 75, 30);
    subGuardButton.setBounds (c2 + 407, yB, 75, 30);
    typePanelArea = { c2 + 24, yB - 30, 361, 68 };

    area.removeFromTop (15);
    const auto yM = area.getY();
    const auto c3 = (available - 508) / 2;
    inputMeter.setBounds (c3 + 32, yM, 60, 105);
    lowCutKnob.setBounds (c3 + 122, yM, 84, 100);
    outputKnob.setBounds (c3 + 236, yM, 84, 100);
    highCutKnob.setBounds (c3 + 350, yM, 84, 100);
    outputMeter.setBounds (c3 + 464, yM, 60, 105);
}

void KestrinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Kestrin::Colors::background); // behind the panel, if a host's size is off its proportions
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
        makerLogoDrawable->drawWithin (g, bounds.withTrimmedTop (juce::jmax (bounds.getHeight() - 30, 0)).reduced (320, 8).toFloat(),
                                       juce::RectanglePlacement::centred, 1.0f);

    const auto bolt = juce::ImageCache::getFromMemory (BinaryData::bolt_png, BinaryData::bolt_pngSize);

    if (bolt.isValid())
    {
        const auto w = (float) bounds.getWidth();
        const auto h = (float) bounds.getHeight();

        for (const auto corner : { juce::Point<float> { 12.0f, 12.0f }, juce::Point<float> { w - 28.0f, 12.0f },
                                   juce::Point<float> { 12.0f, h - 28.0f }, juce::Point<float> { w - 28.0f, h - 28.0f } })
            g.drawImage (bolt, { corner.x, corner.y, 16.0f, 16.0f }, juce::RectanglePlacement::centred);
    }

    if (! typePanelArea.isEmpty())
    {
        g.setColour (juce::Colour (0xff222222));
        g.drawRoundedRectangle (typePanelArea.toFloat(), 4.0f, 2.0f);
    }
}
