// One hour of audio with every parameter moving at block rate. Long: run by `make check`,
// not by `make test`.
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

TEST (Soak, OneHourOfRandomAutomationStaysFiniteBoundedAndAllocationFree)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double seconds = 3600.0;
    const auto numBlocks = (juce::int64) (seconds * sampleRate / blockSize);

    KestrinAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::Random random (2026);
    const auto& parameters = processor.getParameters();

    long allocations = 0;
    float peak = 0.0f;
    juce::int64 nonFinite = 0;
    float phase = 0.0f;

    for (juce::int64 block = 0; block < numBlocks; ++block)
    {
        // Automation at block rate: a few parameters jump each block, the type now and then.
        for (int move = 0; move < 3; ++move)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->setValueNotifyingHost (random.nextFloat());
        }

        if (random.nextInt (50) == 0)
            parameters[2]->setValueNotifyingHost ((float) random.nextInt (4) / 3.0f);

        // Programme material: a swept tone with noise bursts, up to full scale.
        const float level = random.nextInt (8) == 0 ? 1.0f : 0.3f;

        for (int i = 0; i < blockSize; ++i)
        {
            phase += 0.02f + 0.01f * std::sin ((float) block * 0.001f);
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            audio.setSample (0, i, level * (0.7f * std::sin (phase) + 0.3f * noise));
            audio.setSample (1, i, level * (0.7f * std::cos (phase) - 0.3f * noise));
        }

        {
            KestrinTest::ScopedAllocationCounter counter;
            processor.processBlock (audio, midi);
            allocations += counter.getCount();
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = audio.getSample (ch, i);

                if (! std::isfinite (y))
                    ++nonFinite;
                else
                    peak = std::max (peak, std::abs (y));
            }
        }
    }

    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (allocations, 0);
    EXPECT_LT (peak, 100.0f); // full scale at +24 dB with the curves' overshoot: about 66 at worst
    EXPECT_GT (peak, 0.5f);
    std::cout << "one hour: peak " << juce::Decibels::gainToDecibels (peak) << " dBFS\n";
}
