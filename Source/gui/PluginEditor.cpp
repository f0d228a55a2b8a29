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

    panel.addAndMakeVisible (presetBar);
    panel.addAndMakeVisible (slotSwitch);
    audioProcessor.getPresetManager().addChangeListener (this);

    // Undo and redo keys reach the panel from whatever part of it was clicked.
    setWantsKeyboardFocus (true);
    addMouseListener (&focusOnClick, true);

    saturationTypeLabel.setText ("SATURATION TYPE", juce::dontSendNotification);
    saturationTypeLabel.setFont (Kestrin::Fonts::getFont (12.0f));
    saturationTypeLabel.setJustificationType (juce::Justification::centred);
    saturationTypeLabel.setColour (juce::Label::textColourId, Kestrin::Colors::textDim);
    panel.addAndMakeVisible (saturationTypeLabel);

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

    // The type buttons show the one parameter's value; a click sends its value as one gesture,
    // the active type's too, so the host sees every click.
    auto& typeParameter = *apvts.getParameter (ID::saturationType);

    for (auto type : allSaturationTypes())
    {
        auto& button = typeButtons[(size_t) type];
        button = std::make_unique<Kestrin::TypeButton> (type);
        button->onClick = [&typeParameter, type]
        {
            typeParameter.beginChangeGesture();
            typeParameter.setValueNotifyingHost (typeParameter.convertTo0to1 ((float) type));
            typeParameter.endChangeGesture();
        };
        panel.addAndMakeVisible (*button);
    }

    typeAttachment = std::make_unique<juce::ParameterAttachment> (
        typeParameter,
        [this] (float value)
        {
            for (auto& button : typeButtons)
                button->setActive ((int) button->getType() == (int) value);
        });
    typeAttachment->sendInitialUpdate();

    attachSwitch (subGuardButton, ID::subProtection, subGuardAttachment);
    attachSwitch (autoGainButton, ID::autoGain, autoGainAttachment);
    attachSwitch (bypassButton, ID::bypass, bypassAttachment);

    // The quality: one button per choice, lit by the parameter, a click a complete gesture.
    qualityLabel.setText ("QUALITY", juce::dontSendNotification);
    qualityLabel.setFont (Kestrin::Fonts::getFont (12.0f));
    qualityLabel.setJustificationType (juce::Justification::centredRight);
    qualityLabel.setColour (juce::Label::textColourId, Kestrin::Colors::textDim);
    panel.addAndMakeVisible (qualityLabel);

    qualityAttachment = std::make_unique<juce::ParameterAttachment> (
        *apvts.getParameter (ID::quality),
        [this] (float value)
        {
            for (size_t q = 0; q < qualityButtons.size(); ++q)
                qualityButtons[q]->setActive ((int) q == (int) value);
        });

    for (size_t q = 0; q < qualityButtons.size(); ++q)
    {
        qualityButtons[q] = std::make_unique<Kestrin::PanelButton> (qualityNames[q].panelName);
        qualityButtons[q]->onClick = [this, q] { qualityAttachment->setValueAsCompleteGesture ((float) q); };
        panel.addAndMakeVisible (*qualityButtons[q]);
    }

    qualityAttachment->sendInitialUpdate();

    panel.addAndMakeVisible (inputMeter);
    panel.addAndMakeVisible (outputMeter);

    // Every size keeps the panel's proportions; the host may resize it too where its format allows.
    setResizable (true, true);
    setResizeLimits (juce::roundToInt (editorWidth * Kestrin::PanelScale::smallest),
                     juce::roundToInt (editorHeight * Kestrin::PanelScale::smallest),
                     juce::roundToInt (editorWidth * Kestrin::PanelScale::largest),
                     juce::roundToInt (editorHeight * Kestrin::PanelScale::largest));
    getConstrainer()->setFixedAspectRatio ((double) editorWidth / (double) editorHeight);

    audioProcessor.takePanelScaleChange();
    const auto instanceScale = audioProcessor.getPanelScale();
    applyScale (instanceScale > 0.0f ? instanceScale : Kestrin::UserPanelScale::load());

    startTimer (1000 / meterTimerHz);
}

KestrinAudioProcessorEditor::~KestrinAudioProcessorEditor()
{
    stopTimer();
    audioProcessor.getPresetManager().removeChangeListener (this);
    removeMouseListener (&focusOnClick);

    // A size dragged to with the corner or the host's frame becomes the user's for new panels.
    if (resizedByUser)
        Kestrin::UserPanelScale::save (getPanelScale());

    setLookAndFeel (nullptr);
}

void KestrinAudioProcessorEditor::attachSwitch (Kestrin::PanelButton& button, const char* parameterID,
                                                std::unique_ptr<juce::ParameterAttachment>& attachment)
{
    attachment = std::make_unique<juce::ParameterAttachment> (
        *audioProcessor.apvts.getParameter (parameterID), [&button] (float value) { button.setActive (value > 0.5f); });
    button.onClick = [&button, &attachment] { attachment->setValueAsCompleteGesture (button.isActive() ? 0.0f : 1.0f); };
    attachment->sendInitialUpdate();
    panel.addAndMakeVisible (button);
}

float KestrinAudioProcessorEditor::getPanelScale() const
{
    return shownScale;
}

void KestrinAudioProcessorEditor::setPanelScale (float scale)
{
    const auto clamped = juce::jlimit (Kestrin::PanelScale::smallest, Kestrin::PanelScale::largest, scale);
    audioProcessor.setPanelScale (clamped);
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

bool KestrinAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    auto& history = audioProcessor.getHistory();

    if (code == 'z' && ! modifiers.isShiftDown())
        history.undo();
    else if ((code == 'z' && modifiers.isShiftDown()) || (code == 'y' && ! modifiers.isShiftDown()))
        history.redo();
    else
        return false;

    showPresetsNow();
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

    if (audioProcessor.takePanelScaleChange())
        if (const auto instanceScale = audioProcessor.getPanelScale(); std::abs (instanceScale - getPanelScale()) > 0.001f)
            applyScale (instanceScale);

    const auto levels = audioProcessor.getLevels();
    inputMeter.setLevels (levels.inputLeft, levels.inputRight);
    outputMeter.setLevels (levels.outputLeft, levels.outputRight);

    // With dark meters and nothing coming in, a slow look is enough; sound brings back the fast one.
    const auto still = inputMeter.isDark() && outputMeter.isDark();
    const auto wanted = still ? idleTimerHz : meterTimerHz;

    if (getTimerInterval() != 1000 / wanted)
        startTimer (1000 / wanted);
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
        audioProcessor.setPanelScale (scale);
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
    const auto labelBand = typeSection.removeFromTop (16);
    typeSection.removeFromTop (6);
    // The selector's frame holds one 75-pixel button every 90 pixels; the switches flank it.
    const auto yB = typeSection.getY();
    constexpr int buttonPitch = 90;
    const auto selectorWidth = buttonPitch * numSaturationTypes + 1;
    const auto c2 = (available - selectorWidth) / 2;

    for (size_t i = 0; i < typeButtons.size(); ++i)
        typeButtons[i]->setBounds (c2 + 32 + buttonPitch * (int) i, yB, 75, 30);

    bypassButton.setBounds (c2 - 73, yB, 75, 30);
    typePanelArea = { c2 + 24, yB - 30, selectorWidth, 68 };
    saturationTypeLabel.setBounds (typePanelArea.getX(), labelBand.getY(), selectorWidth, labelBand.getHeight());

    // The two switches that shape what reaches the mix stand together right of the selector,
    // level with its frame.
    subGuardButton.setBounds (c2 + 46 + selectorWidth, yB - 16, 75, 26);
    autoGainButton.setBounds (c2 + 46 + selectorWidth, yB + 14, 75, 26);

    area.removeFromTop (15);
    const auto yM = area.getY();
    const auto c3 = (available - 508) / 2;
    inputMeter.setBounds (c3 + 32, yM, 60, 105);
    lowCutKnob.setBounds (c3 + 122, yM, 84, 100);
    outputKnob.setBounds (c3 + 236, yM, 84, 100);
    highCutKnob.setBounds (c3 + 350, yM, 84, 100);
    outputMeter.setBounds (c3 + 464, yM, 60, 105);

    // The foot, left of the maker's logo: the quality selector, small, always in view.
    constexpr int qualityPitch = 66;
    const auto yQ = editorHeight - 50;
    qualityLabel.setBounds (36, yQ, 58, 22);

    for (size_t q = 0; q < qualityButtons.size(); ++q)
        qualityButtons[q]->setBounds (100 + qualityPitch * (int) q, yQ, 62, 22);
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
