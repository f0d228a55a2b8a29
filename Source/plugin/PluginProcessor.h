#pragma once

#include "ParameterTable.h"
#include "Preset.h"
#include "SettingsHistory.h"
#include "SettingsSlots.h"
#include "dsp/KestrinEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

class KestrinAudioProcessor : public juce::AudioProcessor
{
public:
    KestrinAudioProcessor();
    ~KestrinAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // A host's bypass switch is our own, which keeps the latency that the host compensates for.
    // Not in LV2, whose wrapper would overwrite it from its "enabled" port at every block.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // Installs a saved state; false, with nothing changed, for a block that is not ours.
    bool restoreState (const void* data, int sizeInBytes);

    // Sets every parameter to the preset's values as one undoable step; the active A/B slot
    // then follows the preset. Message thread.
    void loadPreset (const Kestrin::Preset& preset);

    // The preset the active slot was loaded from ("" for none), and whether the parameters
    // now differ from it.
    juce::String getPresetName() const;
    void presetRenamed (const juce::String& newName);
    bool isPresetModified();

    // The A/B compare: 0 is A, 1 is B. Switching is one undoable step. Message thread.
    int getActiveSlot() const;
    void selectSlot (int slot);
    void copyActiveSlotToOther();

    // Every parameter's plain value, in the table's order; safe on the audio thread.
    Kestrin::ParameterValues currentValues() const noexcept;

    juce::AudioProcessorValueTreeState apvts;
    KestrinEngine engine;
    Kestrin::SettingsHistory history { apvts };

    // The panel size chosen for this instance, saved with its state as the root's "panelScale";
    // 0 until one is chosen, and the editor then opens at the user's size.
    std::atomic<float> panelScale { 0.0f };

private:
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    void updateEngineParameters (bool bypassed);
    static void dropMalformedEntries (juce::XmlElement& parameters);
    void keepParametersTheStateLeavesOut (juce::XmlElement& parameters);

    // Read by hosts' state calls, which may come from another thread than the editor's.
    juce::CriticalSection slotsLock;
    Kestrin::SettingsSlots slots;

    // A parameter's plain value as the audio thread reads it; the index is the table's, given
    // as a template argument so that finding it by ID costs nothing while running.
    template <int index>
    float currentValue() const noexcept
    {
        static_assert (index >= 0, "not a parameter ID");
        return rawValues[(std::size_t) index]->load();
    }

    // Each parameter's value, in the table's order, found once so the audio thread never looks up.
    std::array<std::atomic<float>*, Kestrin::Parameters::table.size()> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinAudioProcessor)
};
