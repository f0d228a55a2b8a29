/*
 * Keeps the A/B slots' record of which preset each slot holds in step with the parameters. Every
 * change to a preset parameter reaches announce. On the message thread, announce renames the slot
 * after a matching factory preset and sends a synchronous change message; on any other thread it
 * only sets a flag, which takeChangeFromElsewhere later turns into the same renaming. Loads and
 * slot switches apply values through the parameter tree, so their listener calls arrive before the
 * slot is updated. slotsLock guards the slots against hosts' program and state calls.
 */
#include "PresetManager.h"

#include "FactoryPresets.h"

namespace Kestrin
{
PresetManager::PresetManager (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& parametersToWatch,
                              SettingsHistory& historyToUse)
    : processor (owner), parameters (parametersToWatch), history (historyToUse)
{
    // Only preset parameters are watched, so changing bypass never marks the settings modified or
    // renames the slot.
    for (const auto& spec : Parameters::table)
        if (spec.isInPresets())
            parameters.addParameterListener (spec.id, this);
}

PresetManager::~PresetManager()
{
    for (const auto& spec : Parameters::table)
        parameters.removeParameterListener (spec.id, this);
}

void PresetManager::setLibrary (PresetLibrary newLibrary)
{
    library = std::move (newLibrary);
    announce();
}

void PresetManager::parameterChanged (const juce::String&, float)
{
    announce();
}

void PresetManager::announce()
{
    // At once, so that a click shows its result before the next paint.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The slot is renamed before the message is sent, so listeners read the new name.
        nameMatchingPreset();
        sendSynchronousChangeMessage();
    }
    else
    {
        changedElsewhere = true; // no lock and no message off the message thread
    }
}

bool PresetManager::takeChangeFromElsewhere()
{
    if (! changedElsewhere.exchange (false))
        return false;

    nameMatchingPreset();
    return true;
}

void PresetManager::nameMatchingPreset()
{
    const auto current = captureValues (parameters);
    const juce::ScopedLock lock (slotsLock);

    // Settings that still match the active slot's preset keep its name, so a user preset equal to
    // a factory one is not renamed after it.
    if (sameValues (current, slots.activeSlot().presetValues, SettingScope::preset))
        return;

    // The first factory preset in table order that matches wins.
    for (const auto& factory : factoryPresets())
    {
        if (sameValues (current, factory.preset.values, SettingScope::preset))
        {
            slots.presetLoaded (factory.preset);
            return;
        }
    }
}

//==============================================================================
juce::String PresetManager::getCurrentName() const
{
    const juce::ScopedLock lock (slotsLock);
    return slots.activeSlot().presetName;
}

bool PresetManager::isModified() const
{
    const auto current = captureValues (parameters);
    const juce::ScopedLock lock (slotsLock);
    return ! sameValues (current, slots.activeSlot().presetValues, SettingScope::preset);
}

void PresetManager::load (const Preset& preset)
{
    {
        // The step covers both the values and the slot, so one undo reverts the whole load.
        const SettingsHistory::Step step (history);
        applyValues (parameters, preset.values, SettingScope::preset);
        const juce::ScopedLock lock (slotsLock);
        // The slot is set after the values, so this preset's name wins over any factory match the
        // listeners found while the values changed.
        slots.presetLoaded (preset);
    }

    announce();
    // Hosts that show the current program follow a load from the panel too.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

void PresetManager::step (int offset, const PresetLibrary::Listing& listing)
{
    const auto& presets = listing.presets;

    if (presets.empty())
        return;

    const auto current = getCurrentName();
    int index = -1;

    // Names compare with letter case kept, and the last match wins.
    for (int i = 0; i < (int) presets.size(); ++i)
        if (presets[(size_t) i].name == current)
            index = i;

    const auto count = (int) presets.size();
    // Example with 5 presets: index 0 with offset -1 gives ((-1 % 5) + 5) % 5 = 4, the last
    // preset; index 4 with offset +1 gives 0. With no current match, +1 goes to 0 and -1 goes to
    // 4.
    const auto target = index < 0 ? (offset > 0 ? 0 : count - 1) : ((index + offset) % count + count) % count;
    load (presets[(size_t) target]);
}

juce::String PresetManager::saveCurrentAs (const juce::String& name, bool replace)
{
    // Saved under the user category, with no intent.
    const Preset preset { name.trim(), userCategory, {}, captureValues (parameters) };
    auto problem = library.user().save (preset, replace);

    // The settings now are the preset: the name shows without the mark.
    if (problem.isEmpty())
        load (preset);

    return problem;
}

juce::String PresetManager::renameCurrent (const juce::String& newName)
{
    auto problem = library.user().rename (getCurrentName(), newName.trim());

    // The slot is renamed only when the file was renamed.
    if (problem.isEmpty())
    {
        {
            // The settings stay as they are, modified or not; only the name changes.
            const juce::ScopedLock lock (slotsLock);
            slots.renameActivePreset (newName.trim());
        }

        announce();
    }

    return problem;
}

juce::String PresetManager::deleteCurrent()
{
    auto problem = library.user().remove (getCurrentName());
    // Announced whether or not the removal worked, so the panel rereads the current state.
    announce();
    return problem;
}

//==============================================================================
int PresetManager::getNumPrograms() const
{
    // At least one program is reported, even with no factory presets.
    return juce::jmax (1, (int) factoryPresets().size());
}

int PresetManager::getCurrentProgram() const
{
    const auto& presets = factoryPresets();
    const auto name = getCurrentName();

    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].preset.name == name)
            return (int) i;

    // Settings that are not named after a factory preset report program 0.
    return 0;
}

void PresetManager::setCurrentProgram (int index)
{
    const auto& presets = factoryPresets();

    if (juce::isPositiveAndBelow (index, (int) presets.size()))
        load (presets[(size_t) index].preset);
}

juce::String PresetManager::getProgramName (int index) const
{
    const auto& presets = factoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].preset.name : juce::String();
}

//==============================================================================
int PresetManager::getActiveSlot() const
{
    const juce::ScopedLock lock (slotsLock);
    return slots.getActive();
}

// A switch between the slots as one step: undone, it switches back, so that the slot left keeps
// what it held (recording only the parameters would leave the other slot active with this one's
// settings, and lose its own).
class PresetManager::SlotSwitch final : public juce::UndoableAction
{
public:
    SlotSwitch (PresetManager& managerToUse, int fromSlot, int toSlot) : manager (managerToUse), from (fromSlot), to (toSlot) {}

    bool perform() override
    {
        manager.switchSlot (to);
        return true;
    }

    bool undo() override
    {
        manager.switchSlot (from);
        return true;
    }

    // Each switch counts as one unit in the history.
    int getSizeInUnits() override { return 1; }

private:
    PresetManager& manager;
    const int from, to;
};

void PresetManager::selectSlot (int slot)
{
    const auto active = getActiveSlot();

    // Selecting the slot that is already active records no step.
    if (slot != active)
        history.perform (std::make_unique<SlotSwitch> (*this, active, slot));
}

void PresetManager::switchSlot (int slot)
{
    ParameterValues values;
    {
        const juce::ScopedLock lock (slotsLock);
        // switchTo stores the current values in the slot being left and returns the values of the
        // slot switched to; they are applied after the lock is released.
        values = slots.switchTo (slot, captureValues (parameters));
    }
    applyValues (parameters, values, SettingScope::preset);
    announce();
}

void PresetManager::copyActiveSlotToOther()
{
    const auto current = captureValues (parameters);
    const juce::ScopedLock lock (slotsLock);
    slots.copyActiveToOther (current);
}

std::unique_ptr<juce::XmlElement> PresetManager::slotsToXml() const
{
    const auto current = captureValues (parameters);
    const juce::ScopedLock lock (slotsLock);
    return slots.toXml (current);
}

void PresetManager::restoreSlots (const juce::XmlElement* element)
{
    {
        const auto current = captureValues (parameters);
        const juce::ScopedLock lock (slotsLock);

        // A missing or unreadable element starts both slots from the current settings.
        if (element == nullptr || ! slots.restoreFrom (*element))
            slots.startFrom (current);
    }

    announce();
}
} // namespace Kestrin
