/*
 * Times the whole processor on ten seconds of stereo noise at 48 kHz, fed in 512-sample blocks
 * after drive, warmth and character are set through its parameters; the realtime counter gives
 * seconds of audio per second.
 */
#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"

using namespace KestrinBench;

namespace
{
// The whole processor as a host drives it: parameter hand-over, denormal guard, engine.
void processorProcessBlock (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto numSamples = (int) (clipSeconds * sampleRate);
    const auto source = makeNoise (numSamples);
    juce::AudioBuffer<float> work (2, numSamples);
    juce::MidiBuffer midi;

    KestrinAudioProcessor processor;
    for (auto [id, value] :
         { std::pair { Kestrin::Parameters::ID::drive, 60.0f }, std::pair { Kestrin::Parameters::ID::warmth, 50.0f },
           std::pair { Kestrin::Parameters::ID::saturationType, 1.0f } })
    {
        auto* parameter = processor.apvts.getParameter (id);
        // The parameter takes a 0 to 1 value, so the plain value (60 %, character 1) is mapped
        // first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.prepareToPlay (sampleRate, blockSize);

    for (auto _ : state)
    {
        // Each pass starts from the same noise rather than from the last pass's output.
        work.makeCopyOf (source, true);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            // Views the work buffer in place, so nothing is copied; 480000 samples give 937 full
            // blocks and a last one of 256.
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, std::min (blockSize, numSamples - start));
            processor.processBlock (block, midi);
        }

        benchmark::DoNotOptimize (work.getReadPointer (0)[numSamples - 1]);
    }

    reportRealtimeFactor (state, clipSeconds);
}
} // namespace

BENCHMARK (processorProcessBlock)->Unit (benchmark::kMillisecond);
