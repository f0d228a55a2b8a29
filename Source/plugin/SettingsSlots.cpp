/*
 * Holds the two A/B slots and which one is active. While a slot is active its stored values go
 * stale, so every call that reads or leaves it (`switchTo`, `copyActiveToOther`, `toXml`) takes
 * the live `current` values and uses them in its place. `restoreFrom` builds a complete
 * replacement and commits it only once both slots and the active name have checked out.
 */
#include "SettingsSlots.h"

namespace Kestrin
{
namespace
{
// Not "PARAM": tools that look for the state's parameters anywhere in it must not find these.
const juce::String valueTag { "SETTING" };
} // namespace

SettingsSlots::SettingsSlots()
{
    for (auto& slot : slots)
        slot.presetName = defaultSettingsName;
}

void SettingsSlots::presetLoaded (const Preset& preset)
{
    auto& slot = slots[(size_t) active];
    slot.values = preset.values;
    slot.presetName = preset.name;
    slot.presetValues = preset.values;
}

ParameterValues SettingsSlots::switchTo (int slot, const ParameterValues& current)
{
    slots[(size_t) active].values = current;
    // The requested slot is clamped to 0..1. Switching to the slot already active stores `current`
    // and hands the same values back.
    active = juce::jlimit (0, numSlots - 1, slot);
    return slots[(size_t) active].values;
}

void SettingsSlots::copyActiveToOther (const ParameterValues& current)
{
    slots[(size_t) active].values = current;
    // Copies the whole slot, preset name and preset values too. `1 - active` names the other slot
    // only because `numSlots` is 2.
    slots[(size_t) (1 - active)] = slots[(size_t) active];
}

void SettingsSlots::startFrom (const ParameterValues& current)
{
    for (auto& slot : slots)
        slot = { current, {}, current };

    active = 0;
}

std::unique_ptr<juce::XmlElement> SettingsSlots::toXml (const ParameterValues& current) const
{
    auto xml = std::make_unique<juce::XmlElement> (tagName);
    xml->setAttribute ("active", slotName (active));

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];
        auto* element = xml->createNewChildElement ("SLOT");
        element->setAttribute ("name", slotName (i));
        element->setAttribute ("preset", slot.presetName);
        // The active slot's stored values may be stale, so `current` is written for it instead.
        writeValues (i == active ? current : slot.values, *element, valueTag);
        writeValues (slot.presetValues, *element->createNewChildElement ("PRESET"), valueTag);
    }

    return xml;
}

bool SettingsSlots::restoreFrom (const juce::XmlElement& element)
{
    std::array<Slot, numSlots> restored;
    std::array<bool, numSlots> found {};

    for (auto* child : element.getChildWithTagNameIterator ("SLOT"))
    {
        const auto name = child->getStringAttribute ("name");
        // Any name other than "A" or "B", or a name seen twice, refuses the whole element.
        const auto index = name == "A" ? 0 : name == "B" ? 1 : -1;

        if (index < 0 || found[(size_t) index])
            return false;

        const auto* presetElement = child->getChildByName ("PRESET");
        found[(size_t) index] = true;
        // The preset name is cut to 64 characters. A slot without a PRESET child measures
        // "modified" against the defaults.
        restored[(size_t) index] = { readValues (*child, valueTag).values, child->getStringAttribute ("preset").substring (0, 64),
                                     presetElement != nullptr ? readValues (*presetElement, valueTag).values : defaultValues() };
    }

    const auto activeName = element.getStringAttribute ("active");

    if (! found[0] || ! found[1] || (activeName != "A" && activeName != "B"))
        return false;

    // Reached only after every check, so a refused element leaves both slots and `active` as they
    // were.
    slots = restored;
    active = activeName == "A" ? 0 : 1;
    return true;
}
} // namespace Kestrin
