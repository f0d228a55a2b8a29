// The audio thread and the message thread together, as in a host: blocks are processed
// without pause while the editor opens and closes, knobs move through their attachments,
// buttons are clicked and the state is saved and loaded. `make check` runs this under
// ThreadSanitizer (races) and AddressSanitizer (leaks across the 200 editors).
#include "gui/Components.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/ComponentLookup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Processes noise block after block on its own thread until stopped.
class AudioThread
{
public:
    explicit AudioThread (KestrinAudioProcessor& processorToRun) : processor (processorToRun)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<long> blocks { 0 }, badBlocks { 0 };

private:
    void run()
    {
        auto noise = KestrinTest::makeNoise (2, blockSize, 0.7f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (running)
        {
            buffer.makeCopyOf (noise, true);
            processor.processBlock (buffer, midi);

            if (! KestrinTest::allFinite (buffer))
                ++badBlocks;

            ++blocks;
        }
    }

    static constexpr int blockSize = 256;
    KestrinAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (Concurrency, TwoHundredEditorsStateAndKnobMovesWhileAudioRuns)
{
    KestrinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    AudioThread audio (processor);
    juce::Random random (11);
    juce::MemoryBlock state;

    const juce::StringArray knobs { "DRIVE", "WARMTH", "MIX", "OUTPUT", "LO CUT", "HI CUT" };
    juce::StringArray buttons { "SUB GUARD", "BYPASS" };

    for (const auto& name : saturationTypeNames)
        buttons.add (name.panelName);

    for (int round = 0; round < 200; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);

        for (const auto& caption : knobs)
        {
            auto* knob = KestrinTest::findChild<Kestrin::RotaryKnob> (*editor, caption);
            ASSERT_NE (knob, nullptr) << caption;
            auto& slider = knob->getSlider();
            slider.setValue (slider.getMinimum() + random.nextDouble() * (slider.getMaximum() - slider.getMinimum()));
        }

        auto* button = KestrinTest::findChild<Kestrin::PanelButton> (*editor, buttons[random.nextInt (buttons.size())]);
        ASSERT_NE (button, nullptr);
        button->onClick();

        // What the timers do: buttons follow the parameters, meters take the engine's levels.
        dynamic_cast<KestrinAudioProcessorEditor&> (*editor).timerCallback();

        if (round % 20 == 0)
            juce::ignoreUnused (editor->createComponentSnapshot (editor->getLocalBounds()));

        if (round % 3 == 0)
            processor.getStateInformation (state);
        else
            processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_EQ (audio.badBlocks.load(), 0);
}
