#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"
#include "standalone/FilePlayer.h"
#include "support/FakeAudioDevice.h"

using namespace KestrinBench;

namespace
{
// The app playing a file through Kestrin (Tube, drive 60, Standard) on a 48 kHz device, from a
// file at the device's rate (copied) and at 44.1 kHz (through the interpolator): the player's own
// cost is the difference from the processor's figure.
void filePlayerThroughKestrin (benchmark::State& state)
{
    const auto fileRate = (double) state.range (0);
    constexpr double deviceRate = 48000.0;
    constexpr int blockSize = 512;
    const auto numSamples = (int) (clipSeconds * deviceRate);

    auto audio = std::make_shared<Kestrin::LoadedAudio>();
    audio->samples = makeNoise ((int) (clipSeconds * fileRate) + 1024);
    audio->sampleRate = fileRate;

    KestrinAudioProcessor processor;

    for (auto [id, value] :
         { std::pair { Kestrin::Parameters::ID::drive, 60.0f }, std::pair { Kestrin::Parameters::ID::saturationType, 1.0f } })
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::atomic<bool> muted { true };
    Kestrin::FilePlayer player (muted);
    KestrinTest::FakeAudioDevice device (deviceRate, blockSize);
    player.setAudio (audio);
    player.setProcessor (&processor);
    player.audioDeviceAboutToStart (&device);
    player.setLoopRegion ({ 0, audio->getLength() });
    player.setLooping (true);
    player.setPlaying (true);

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    input.clear();
    const float* inputs[] = { input.getReadPointer (0), input.getReadPointer (1) };

    for (auto _ : state)
    {
        for (int done = 0; done < numSamples; done += blockSize)
            player.audioDeviceIOCallbackWithContext (inputs, 2, output.getArrayOfWritePointers(), 2, blockSize, {});

        benchmark::DoNotOptimize (output.getReadPointer (0)[blockSize - 1]);
    }

    player.audioDeviceStopped();
    player.setProcessor (nullptr);
    reportRealtimeFactor (state, clipSeconds);
}
} // namespace

BENCHMARK (filePlayerThroughKestrin)->Arg (48000)->Arg (44100)->Unit (benchmark::kMillisecond);
