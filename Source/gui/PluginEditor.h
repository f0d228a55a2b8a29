#pragma once

#include "Components.h"
#include "KestrinLookAndFeel.h"
#include "ParameterControl.h"
#include "PresetBar.h"
#include "plugin/PluginProcessor.h"

/** The 700 x 620 panel: the preset bar and the A/B compare in the header, three large knobs,
    the type selector with its two switches, a bottom row of meters and small knobs, and the
    quality selector at the foot, all made and placed from Kestrin::Panel::places.
    Everything shown follows the parameters: knobs, type buttons and switches through parameter
    attachments, the preset bar through the preset manager's changes. Ctrl+Z undoes,
    Ctrl+Shift+Z and Ctrl+Y redo. The layout stays in those base coordinates; the whole panel is
    scaled from 75 % to 200 % (a right-click menu, the resize corner or the host's own
    resizing, aspect ratio kept). */
class KestrinAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer,
                                    private juce::ChangeListener
{
public:
    explicit KestrinAudioProcessorEditor (KestrinAudioProcessor&);
    ~KestrinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Feeds the meters, and collects what changed off the message thread. */
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    /** Shows the panel at `scale` times its base size (clamped to 0.75 to 2) and keeps that
        for this instance. */
    void setPanelScale (float scale);
    float getPanelScale() const;

    /** The size menu a right-click on the panel opens: 75 % to 200 %, the current one ticked. */
    juce::PopupMenu createScaleMenu();

    /** Paints everything under the children, with the given background texture; an invalid
        image gives the flat background colour. */
    void paintPanel (juce::Graphics&, const juce::Image& background);

private:
    // A click anywhere on the panel gives it the keyboard focus, for the undo and redo keys.
    struct FocusOnClick : juce::MouseListener
    {
        explicit FocusOnClick (juce::Component& owner) : editor (owner) {}
        void mouseDown (const juce::MouseEvent&) override;
        juce::Component& editor;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showPresetsNow();
    juce::Component* partWithoutParameter (Kestrin::Panel::Control);
    void layOutPanel();
    void allowResizingBetweenTheScales();
    void applyScale (float scale);

    // The timer feeds the meters while they move, and otherwise only looks for sound.
    static constexpr int meterTimerHz = 30;
    static constexpr int idleTimerHz = 5;

    KestrinAudioProcessor& audioProcessor;

    // Declared before every component that uses them, so they are destroyed last.
    Kestrin::KestrinLookAndFeel mainLookAndFeel;
    Kestrin::SmallKnobLookAndFeel smallKnobLookAndFeel;

    // Holds every control at its base-size bounds and is scaled as a whole; it paints nothing and
    // passes clicks between the controls on to the editor.
    juce::Component panel;
    float shownScale = 1.0f;
    // Set while the editor resizes itself, so that only the user's and the host's resizing count
    // as a choice of size.
    bool applyingScale = false;
    bool resizedByUser = false;

    FocusOnClick focusOnClick { *this };
    Kestrin::PresetBar presetBar { audioProcessor.getPresetManager() };
    Kestrin::SlotSwitch slotSwitch { audioProcessor.getPresetManager() };

    Kestrin::LevelMeter inputMeter { Kestrin::Panel::captionOf (Kestrin::Panel::Control::inputMeter) };
    Kestrin::LevelMeter outputMeter { Kestrin::Panel::captionOf (Kestrin::Panel::Control::outputMeter) };

    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> makerLogoDrawable;

    // One for each parameter, in the order of Kestrin::Panel::places.
    std::array<std::unique_ptr<Kestrin::ParameterControl>, Kestrin::Panel::numParameterPlaces> controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinAudioProcessorEditor)
};
