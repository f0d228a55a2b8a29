#pragma once

#include "Components.h"
#include "plugin/PresetManager.h"

namespace Kestrin
{
/** The header's preset bar: previous, the current preset's name (with a mark when the settings
    differ from it) opening a menu of the factory categories and the user's presets, and next.
    It shows what the preset manager holds and asks it for every change. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (PresetManager& presetsToShow);
    ~PresetBar() override;

    void resized() override;

    /** Re-reads the name and the modified mark from the preset manager. */
    void refresh();

    /** What the name box shows, e.g. "Tape Bus Glue *". */
    juce::String getShownName() const { return nameButton.getButtonText(); }

    /** Loads the preset `offset` places from the current one, wrapping round. */
    void step (int offset);

    /** The menu under the name for these presets (the folder is read once per menu). */
    juce::PopupMenu buildMenu (const PresetLibrary::Listing& listing);

    /** Saves the current settings as a user preset; "" or the problem, which is also shown. */
    juce::String saveAs (const juce::String& name, bool replace);
    juce::String renameCurrent (const juce::String& newName);
    juce::String deleteCurrent();

private:
    void showMenu();
    void askForName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> use);
    void report (const juce::String& problem);
    void confirm (const juce::String& question, const juce::String& action, std::function<void()> onYes);

    PresetManager& presets;

    PanelButton previousButton { "<" };
    PanelButton nameButton { "PRESET" };
    PanelButton nextButton { ">" };
    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

/** The A/B compare beside it: two slot buttons, the active one lit, and a copy to the other. */
class SlotSwitch : public juce::Component
{
public:
    explicit SlotSwitch (PresetManager& presetsToControl);
    ~SlotSwitch() override;

    void resized() override;
    void refresh();

private:
    PresetManager& presets;
    PanelButton slotA { "A" };
    PanelButton slotB { "B" };
    PanelButton copyButton { "COPY A TO B" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotSwitch)
};
} // namespace Kestrin
