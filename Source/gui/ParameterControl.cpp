/*
 * Builds the control for one parameter's place and binds it to the processor's parameter state.
 * create chooses a knob, a switch or a row of choice buttons from the place's control kind; each
 * constructor adds its components straight to the panel passed in, so the control object owns its
 * parts while the panel shows and lays them out. The editor later calls setBounds with the
 * rectangle the panel layout gave the place, and asks getFrame for a frame to paint. Knobs use the
 * framework's slider attachment; switches and choice rows use a parameter attachment whose
 * callback relights their buttons.
 */
#include "ParameterControl.h"

#include "PanelLayout.h"

namespace Kestrin
{
namespace
{
using Panel::Control;

class KnobControl final : public ParameterControl
{
public:
    // The looks are only referenced, so they must outlive the knob's slider, which keeps a pointer
    // to the one it is given.
    KnobControl (const Panel::Place& place, juce::AudioProcessorValueTreeState& apvts, juce::Component& panel, const Looks& looks)
        : knob (place.caption, place.control == Control::smallKnob)
    {
        knob.getSlider().setLookAndFeel (place.control == Control::smallKnob ? &looks.smallKnob : &looks.largeKnob);
        knob.setValueUnit (apvts.getParameter (place.parameterID)->getLabel());
        // Created after the look and the unit are set, and bound to the slider for the knob's
        // whole life.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, place.parameterID,
                                                                                             knob.getSlider());
        panel.addAndMakeVisible (knob);
    }

    void setBounds (juce::Rectangle<int> place) override { knob.setBounds (place); }

private:
    RotaryKnob knob;
    // Declared after the knob so it is destroyed first, detaching from the slider while the slider
    // still exists.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// Lit while on; a click flips it as one gesture.
class SwitchControl final : public ParameterControl
{
public:
    SwitchControl (const Panel::Place& place, juce::AudioProcessorValueTreeState& apvts, juce::Component& panel)
        : button (place.caption),
          attachment (*apvts.getParameter (place.parameterID), [this] (float value) { button.setActive (value > 0.5f); })
    {
        // The new value comes from the button's lit state, not from the parameter: 0 when lit, 1
        // when dark.
        button.onClick = [this] { attachment.setValueAsCompleteGesture (button.isActive() ? 0.0f : 1.0f); };
        // Lights the button to match the parameter as the control appears; otherwise it would stay
        // dark until the parameter next changed.
        attachment.sendInitialUpdate();
        panel.addAndMakeVisible (button);
    }

    void setBounds (juce::Rectangle<int> place) override { button.setBounds (place); }

private:
    PanelButton button;
    // Last member, so it is destroyed before the button its callback relights.
    juce::ParameterAttachment attachment;
};

// One button per choice, lit by the parameter. A click sends its value as one gesture, the lit
// button's too, so the host sees every click.
class ChoiceControl final : public ParameterControl
{
public:
    ChoiceControl (const Panel::Place& place, juce::AudioProcessorValueTreeState& apvts, juce::Component& panel)
        : control (place.control),
          attachment (*apvts.getParameter (place.parameterID), [this] (float value) { showChoice (value); })
    {
        caption.setText (place.caption, juce::dontSendNotification);
        caption.setFont (Fonts::getFont (12.0f));
        caption.setJustificationType (control == Control::selector ? juce::Justification::centred
                                                                   : juce::Justification::centredRight);
        caption.setColour (juce::Label::textColourId, Colors::textDim);
        panel.addAndMakeVisible (caption);

        // panelNames, when present, gives shorter names for the buttons; otherwise the choice's
        // own names are used.
        const auto& choices = Parameters::table[(size_t) Parameters::indexOf (place.parameterID)].choices;
        auto& parameter = *apvts.getParameter (place.parameterID);

        for (int i = 0; i < choices.count; ++i)
        {
            auto* button = buttons.add (std::make_unique<PanelButton> (choices.panelNames != nullptr ? choices.panelNames[i]
                                                                                                     : choices[i]));
            // Each button keeps its own index; convertTo0to1 maps that index through the
            // parameter's range to the normalised value the host receives.
            button->onClick = [&parameter, i]
            {
                parameter.beginChangeGesture();
                parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) i));
                parameter.endChangeGesture();
            };
            panel.addAndMakeVisible (button);
        }

        // Sent only after every button exists, so showChoice has all of them to light.
        attachment.sendInitialUpdate();
    }

    void setBounds (juce::Rectangle<int> place) override
    {
        // The button count passed here is the same choice count that sized the place in the panel
        // layout.
        const auto parts = PanelLayout::layOutChoice (control, place, buttons.size());
        caption.setBounds (parts.caption);
        frame = parts.frame;

        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (parts.buttons[i]);
    }

    juce::Rectangle<int> getFrame() const override { return frame; }

private:
    void showChoice (float value)
    {
        // The value is the choice index as a float and is truncated: 2.0 lights button 2 only, and
        // a value outside the buttons' range lights none.
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setActive (i == (int) value);
    }

    Control control;
    juce::Label caption;
    juce::OwnedArray<PanelButton> buttons;
    juce::Rectangle<int> frame;
    // Last member, so it is destroyed first, before the buttons its callback touches.
    juce::ParameterAttachment attachment;
};
} // namespace

std::unique_ptr<ParameterControl> ParameterControl::create (const Panel::Place& place, juce::AudioProcessorValueTreeState& apvts,
                                                            juce::Component& panel, const Looks& looks)
{
    switch (place.control)
    {
        case Control::largeKnob:
        case Control::mediumKnob:
        case Control::smallKnob: return std::make_unique<KnobControl> (place, apvts, panel, looks);
        case Control::switchButton:
        case Control::stackedSwitch: return std::make_unique<SwitchControl> (place, apvts, panel);
        case Control::selector:
        case Control::choiceButtons: return std::make_unique<ChoiceControl> (place, apvts, panel);
        case Control::inputMeter:
        case Control::outputMeter:
        case Control::presetBar:
        // These parts are drawn by the editor's own components, not by parameter controls.
        case Control::slotSwitch: break;
    }

    jassertfalse; // the panel table lets no other kind of control show a parameter
    return nullptr;
}
} // namespace Kestrin
