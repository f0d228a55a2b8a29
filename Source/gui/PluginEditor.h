#pragma once

#include "Components.h"
#include "KestrinLookAndFeel.h"
#include "PresetBar.h"
#include "plugin/PluginProcessor.h"

/** The fixed 700 x 620 panel: the preset bar and the A/B compare in the header, three large
    knobs, the type selector with its two switches, and a bottom row of meters and small knobs.
    Everything shown is derived from the parameters. Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. */
class KestrinAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer
{
public:
    explicit KestrinAudioProcessorEditor (KestrinAudioProcessor&);
    ~KestrinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    /** Paints everything under the children, with the given background texture; an invalid
        image gives the flat background colour. */
    void paintPanel (juce::Graphics&, const juce::Image& background);

    void updateButtonStatesFromParameters();

private:
    void showSettingsNow();
    void setupTypeButtons();
    void selectType (int typeIndex);
    void toggleSwitch (const juce::String& parameterID);
    float plainValue (const juce::String& parameterID) const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    KestrinAudioProcessor& audioProcessor;

    // Declared before every component that uses them, so they are destroyed last.
    Kestrin::KestrinLookAndFeel mainLookAndFeel;
    Kestrin::SmallKnobLookAndFeel smallKnobLookAndFeel;

    Kestrin::PresetBar presetBar { audioProcessor };
    Kestrin::SlotSwitch slotSwitch { audioProcessor };

    Kestrin::RotaryKnob driveKnob { "DRIVE", false };
    Kestrin::RotaryKnob warmthKnob { "WARMTH", false };
    Kestrin::RotaryKnob mixKnob { "MIX", false };
    Kestrin::RotaryKnob outputKnob { "OUTPUT", true };
    Kestrin::RotaryKnob lowCutKnob { "LO CUT", true };
    Kestrin::RotaryKnob highCutKnob { "HI CUT", true };

    Kestrin::TypeButton tapeButton { "TAPE" };
    Kestrin::TypeButton tubeButton { "TUBE" };
    Kestrin::TypeButton transistorButton { "TRANS" };
    Kestrin::TypeButton diodeButton { "DIODE" };
    juce::Label saturationTypeLabel;

    Kestrin::TypeButton subGuardButton { "SUB GUARD" };
    Kestrin::TypeButton bypassButton { "BYPASS" };

    Kestrin::LevelMeter inputMeter { "INPUT" };
    Kestrin::LevelMeter outputMeter { "OUTPUT" };

    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> makerLogoDrawable;

    juce::Rectangle<int> typePanelArea;

    // Declared after the knobs: each attachment goes before the slider it binds.
    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> warmthAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<SliderAttachment> lowCutAttachment;
    std::unique_ptr<SliderAttachment> highCutAttachment;

    int currentType = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinAudioProcessorEditor)
};
