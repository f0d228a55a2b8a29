#pragma once

#include "Components.h"
#include "plugin/PanelTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kestrin
{
/** One parameter's control, made from its place in the panel table and bound to the parameter:
    a knob, a switch, or a row of buttons with a caption. Its parts are children of the panel
    itself, so that they sit in the panel's coordinates like everything else on it. */
class ParameterControl
{
public:
    struct Looks
    {
        juce::LookAndFeel& largeKnob;
        juce::LookAndFeel& smallKnob;
    };

    static std::unique_ptr<ParameterControl> create (const Panel::Place&, juce::AudioProcessorValueTreeState&,
                                                     juce::Component& panel, const Looks&);

    virtual ~ParameterControl() = default;

    /** Puts the parts where the panel layout placed the control. */
    virtual void setBounds (juce::Rectangle<int> place) = 0;

    /** The frame the panel paints round the control, or an empty rectangle. */
    virtual juce::Rectangle<int> getFrame() const { return {}; }
};
} // namespace Kestrin
