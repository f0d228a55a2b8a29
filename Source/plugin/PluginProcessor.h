#pragma once

#include "ParameterLayout.h"
#include "ParameterValues.h"
#include "PresetManager.h"
#include "SettingsHistory.h"
#include "dsp/KestrinEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

class KestrinAudioProcessor : public juce::AudioProcessor,
                              private juce::AudioProcessorValueTreeState::Listener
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

    // The panel comes from the GUI library, which installs how it is made (Kestrin::installPanel);
    // in a program without it (the renderer) the processor has no panel and links none.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    using PanelFactory = juce::AudioProcessorEditor* (*) (KestrinAudioProcessor&);
    static void setPanelFactory (PanelFactory factory) noexcept;

    // The factory presets, through the preset manager.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // A host's bypass switch is our own, which keeps the latency that the host compensates for.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // Installs a saved state; false, with nothing changed, for a block that is not ours.
    bool restoreState (const void* data, int sizeInBytes);

    // Every parameter's plain value, in the table's order; safe on the audio thread.
    Kestrin::ParameterValues currentValues() const noexcept;

    Kestrin::PresetManager& getPresetManager() noexcept { return presetManager; }
    Kestrin::SettingsHistory& getHistory() noexcept { return history; }

    // The peaks of the last block, linear, for the meters; safe from any thread.
    struct Levels
    {
        float inputLeft, inputRight, outputLeft, outputRight;
    };

    Levels getLevels() const noexcept;

    // The panel size chosen for this instance (0 until one is chosen: the editor then opens at
    // the user's size), saved with its state. takePanelScaleChange is true once after a restored
    // state brought a size, for an open editor to follow.
    float getPanelScale() const noexcept { return panelScale.load(); }
    void setPanelScale (float scale) noexcept { panelScale = scale; }
    bool takePanelScaleChange() noexcept { return panelScaleRestored.exchange (false); }

    juce::AudioProcessorValueTreeState apvts;
    KestrinEngine engine;

private:
    void process (juce::AudioBuffer<float>& buffer, bool forceBypass);

    // The quality changed: hosts hear of its latency from the thread that changed it (the
    // message thread for a click, a preset or a restored state), not from the audio thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    Kestrin::SettingsHistory history { apvts };
    Kestrin::PresetManager presetManager { *this, apvts, history };
    std::atomic<float> panelScale { 0.0f };
    std::atomic<bool> panelScaleRestored { false };

    // Each parameter's value, in the table's order, found once so the audio thread never looks up.
    std::array<std::atomic<float>*, Kestrin::Parameters::table.size()> rawValues {};

    // Each quality's latency at the prepared rate; -1 before the first prepare.
    std::array<std::atomic<int>, numQualities> qualityLatencies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinAudioProcessor)
};
