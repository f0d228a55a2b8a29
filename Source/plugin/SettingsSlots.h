#pragma once

#include "Preset.h"

namespace Kestrin
{
// The two settings slots of the A/B compare, each with the preset it was last loaded from.
// The active slot's values are the parameters themselves while it is active; the slot keeps
// them from the moment it is left. Plain data: the processor guards and applies it.
class SettingsSlots
{
public:
    static constexpr int numSlots = 2;

    struct Slot
    {
        ParameterValues values = defaultValues();
        juce::String presetName;                        // "" when no preset was loaded
        ParameterValues presetValues = defaultValues(); // what "modified" is measured against
    };

    SettingsSlots();

    int getActive() const noexcept { return active; }
    const Slot& activeSlot() const noexcept { return slots[(size_t) active]; }

    // The active slot now follows `preset`.
    void presetLoaded (const Preset& preset);
    void renameActivePreset (const juce::String& newName) { slots[(size_t) active].presetName = newName; }

    // Keeps `current` in the active slot and makes `slot` the active one; its values to load.
    ParameterValues switchTo (int slot, const ParameterValues& current);

    // The other slot becomes a copy of the active one with its current values.
    void copyActiveToOther (const ParameterValues& current);

    // Both slots hold `current` and no preset: a state saved before the slots existed.
    void startFrom (const ParameterValues& current);

    // As a child of the saved state: <ABSlots active="A"><SLOT name="A" preset=".."> a SETTING
    // (id, value) for each parameter, then <PRESET> with the same </SLOT> ... </ABSlots>.
    static constexpr const char* tagName = "ABSlots";
    std::unique_ptr<juce::XmlElement> toXml (const ParameterValues& current) const;

    // Nothing changes unless both slots and the active one are there. A slot reads what it finds:
    // a parameter it leaves out (one newer than the state, say) takes its default.
    bool restoreFrom (const juce::XmlElement& element);

    static juce::String slotName (int slot) { return slot == 0 ? "A" : "B"; }

private:
    std::array<Slot, numSlots> slots;
    int active = 0;
};
} // namespace Kestrin
