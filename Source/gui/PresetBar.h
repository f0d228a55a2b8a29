#pragma once

#include "Components.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserPresets.h"

namespace Kestrin
{
/** The header's preset bar: previous, the current preset's name (with a mark when the settings
    differ from it) opening a menu of the factory categories and the user's presets, and next. */
class PresetBar : public juce::Component
{
public:
    PresetBar (KestrinAudioProcessor& processorToControl, UserPresets userPresetsToUse = UserPresets());
    ~PresetBar() override;

    void resized() override;

    /** Re-reads the name and the modified mark from the processor. */
    void refresh();

    /** What the name box shows, e.g. "Tape Bus Glue *". */
    juce::String getShownName() const { return nameButton.getButtonText(); }

    /** Every preset in menu order: the factory ones, then the user's. */
    std::vector<Preset> allPresets() const;

    /** Called after this bar changed the settings, so the panel shows them at once. */
    std::function<void()> onSettingsChanged;

    /** Loads the preset `offset` places from the current one, wrapping round. */
    void step (int offset);

    /** The menu under the name, as it would open now. */
    juce::PopupMenu buildMenu();

    /** Saves the current settings as a user preset; "" or the problem, which is also shown. */
    juce::String saveAs (const juce::String& name, bool replace);
    juce::String renameCurrent (const juce::String& newName);
    juce::String deleteCurrent();

private:
    void showMenu();
    void askForName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> use);
    void report (const juce::String& problem);
    void confirm (const juce::String& question, const juce::String& action, std::function<void()> onYes);
    void load (const Preset& preset);
    bool currentIsUserPreset() const;

    KestrinAudioProcessor& processor;
    UserPresets userPresets;

    TypeButton previousButton { "<" };
    TypeButton nameButton { "PRESET" };
    TypeButton nextButton { ">" };
    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

/** The A/B compare beside it: two slot buttons, the active one lit, and a copy to the other. */
class SlotSwitch : public juce::Component
{
public:
    explicit SlotSwitch (KestrinAudioProcessor& processorToControl);
    ~SlotSwitch() override;

    void resized() override;
    void refresh();

    /** Called after a switch changed the settings, so the panel shows them at once. */
    std::function<void()> onSettingsChanged;

private:
    void select (int slot);

    KestrinAudioProcessor& processor;
    TypeButton slotA { "A" };
    TypeButton slotB { "B" };
    TypeButton copyButton { "COPY A TO B" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotSwitch)
};
} // namespace Kestrin
