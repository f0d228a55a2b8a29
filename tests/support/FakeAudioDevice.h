#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace KestrinTest
{
// A stereo device that exists only to tell its user its rate and block size; it plays nothing.
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    // Both the type name and the device name are "Fake".
    FakeAudioDevice (double rate, int block) : juce::AudioIODevice ("Fake", "Fake"), sampleRate (rate), blockSize (block) {}

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    // The only rate and the only size on offer are the ones given here.
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    // An empty error string reports success, so opening always succeeds.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    // The callback is dropped, so no audio ever flows.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    // Bits 0 and 1 set: both channels active.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate;
    int blockSize;
};
} // namespace KestrinTest
