#pragma once

#include "PresetLibrary.h"
#include "SettingsHistory.h"
#include "SettingsSlots.h"

namespace Kestrin
{
// The processor's programs and its A/B compare: which preset each slot was loaded from, whether
// the settings now differ from it ("modified"), loading, stepping, and the user's presets saved,
// renamed and deleted from the current settings. The panel only shows what this holds.
//
// It follows the parameters through listeners. A change on the message thread is announced at
// once (a change message); one from elsewhere (a host's automation on its audio thread) only
// raises a flag, with no lock and no message, which the panel collects with takeChangeFromElsewhere.
class PresetManager : public juce::ChangeBroadcaster,
                      private juce::AudioProcessorValueTreeState::Listener
{
public:
    PresetManager (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters, SettingsHistory& history);
    ~PresetManager() override;

    // Where user presets are kept (a test's own folder, say).
    void setLibrary (PresetLibrary newLibrary);
    const PresetLibrary& getLibrary() const noexcept { return library; }

    // The preset the active slot was loaded from ("" for none), and whether the settings now
    // differ from it (the session's switches, such as bypass, do not count).
    juce::String getCurrentName() const;
    bool isModified() const;

    // Sets the preset's settings as one undoable step, leaving the session's switches alone;
    // the active slot then follows it and the host hears that its program changed.
    void load (const Preset& preset);

    // Loads the preset `offset` places from the current one in `listing`'s order, wrapping round;
    // from no preset, "next" is the first and "previous" the last.
    void step (int offset, const PresetLibrary::Listing& listing);
    void step (int offset) { step (offset, library.list()); }

    // The current settings as a user preset, which becomes the current one; "" or the problem.
    juce::String saveCurrentAs (const juce::String& name, bool replace);
    // The current user preset under a new name, the settings as they are; "" or the problem.
    juce::String renameCurrent (const juce::String& newName);
    juce::String deleteCurrent();

    // The factory presets are the programs a host lists. Safe from a host's threads.
    int getNumPrograms() const;
    int getCurrentProgram() const;
    void setCurrentProgram (int index);
    juce::String getProgramName (int index) const;

    // The A/B compare: 0 is A, 1 is B. Switching is one undoable step and, like a preset, leaves
    // the session's switches alone; undoing it returns to the other slot with both slots as they
    // were. Message thread.
    int getActiveSlot() const;
    void selectSlot (int slot);
    void copyActiveSlotToOther();

    // For the saved state: the slots as an element, and back (null or an element that does not
    // read: both slots start from the current settings, as a state from before the slots does).
    std::unique_ptr<juce::XmlElement> slotsToXml() const;
    void restoreSlots (const juce::XmlElement* element);

    // True once after the settings changed off the message thread since the last call. Message thread.
    bool takeChangeFromElsewhere();

private:
    class SlotSwitch;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void announce();
    // Settings that are exactly a factory preset's, though not loaded as one (a host's own preset
    // menu sets each value), are named after it. Message thread.
    void nameMatchingPreset();
    // Keeps the current settings in the active slot and makes `slot` the active one with its own.
    void switchSlot (int slot);

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    SettingsHistory& history;
    PresetLibrary library;

    // Read by hosts' program and state calls, which may come from another thread than the panel's.
    juce::CriticalSection slotsLock;
    SettingsSlots slots;

    std::atomic<bool> changedElsewhere { false };

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
} // namespace Kestrin
