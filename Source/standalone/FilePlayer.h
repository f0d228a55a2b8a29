#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace Kestrin
{
// An audio file held in memory at its own rate, mono or stereo.
struct LoadedAudio
{
    juce::File file;
    juce::AudioBuffer<float> samples;
    double sampleRate = 44100.0;

    juce::int64 getLength() const noexcept { return samples.getNumSamples(); }
};

// The app's audio callback: plays the processor from an open file or from the audio input.
//
// The file runs through the processor at the device's rate, through the framework's windowed-sinc
// interpolator where the two rates differ. Starting, stopping, seeking and switching between the file
// and the input fade the processor's input over 5 ms, so none of them clicks; a loop wraps
// sample-exactly. Bypass and the A/B slots are the processor's own, which keeps its latency in
// every mode, so flipping them while playing moves nothing in time.
//
// The message thread steers it through atomics while it plays. The file itself changes only while
// the callback is off the device (the device manager runs no callback of ours then); see setAudio.
class FilePlayer final : public juce::AudioIODeviceCallback
{
public:
    // `inputMuted` is the app's input mute, read on the audio thread.
    explicit FilePlayer (const std::atomic<bool>& inputMuted);
    ~FilePlayer() override;

    // The processor to play, or nullptr; message thread.
    void setProcessor (juce::AudioProcessor* processor);

    // Only while this callback is not attached to a running device. Playback stops at the start of
    // the new file, with no loop region.
    void setAudio (std::shared_ptr<const LoadedAudio> audio);
    const std::shared_ptr<const LoadedAudio>& getAudio() const noexcept { return audio; }

    enum class Source
    {
        file,
        input
    };

    void setSource (Source source) noexcept { fileChosen = source == Source::file; }
    Source getSource() const noexcept { return fileChosen.load() ? Source::file : Source::input; }

    void setPlaying (bool shouldPlay) noexcept { playing = shouldPlay && audio != nullptr; }
    // False again once the file has played to its end (outside a loop).
    bool isPlaying() const noexcept { return playing.load(); }

    // Moves playback to a file sample (clamped to the file).
    void seek (juce::int64 filePosition) noexcept;

    // The file sample being heard now: what was fed to the processor, less its latency (and the
    // interpolator's), never before the point playback last jumped to.
    // A jump not yet made (no device is running) shows where it goes.
    juce::int64 getPosition() const noexcept
    {
        const auto pending = seekRequest.load();
        return pending >= 0 ? pending : heardPosition.load();
    }

    struct Region
    {
        juce::int64 start = 0, end = 0;

        bool isEmpty() const noexcept { return end <= start; }
        bool operator== (const Region& other) const noexcept { return start == other.start && end == other.end; }
    };

    // Clamped to the file; an empty region is no region.
    void setLoopRegion (Region region) noexcept;
    Region getLoopRegion() const noexcept;

    // With a region, playback that reaches its end goes on from its start.
    void setLooping (bool shouldLoop) noexcept { looping = shouldLoop; }
    bool isLooping() const noexcept { return looping.load(); }

    // The device's rate while one runs, else 0.
    double getDeviceSampleRate() const noexcept { return deviceRate.load(); }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    static constexpr double fadeSeconds = 0.005;

private:
    static constexpr int maxOutputChannels = 16;
    static constexpr int scratchLength = 8192;

    void fillSource (const float* const* input, int numInputChannels, int offset, int numSamples);
    void readFile (int numSamples);
    // Copies the next `numSamples` of the file as playback walks it (wrapping at the loop's end,
    // silence past the file's end) into `destination` from `destinationOffset`, or only counts
    // them when it is nullptr; moves the read position along when `advance`.
    void walk (int numSamples, juce::AudioBuffer<float>* destination, int destinationOffset, bool advance);
    void moveTo (juce::int64 position) noexcept;
    juce::int64 latencyInFileSamples() const noexcept;

    const std::atomic<bool>& inputMuted;
    juce::AudioProcessorPlayer player;
    std::shared_ptr<const LoadedAudio> audio;

    // Message thread to audio thread.
    std::atomic<bool> fileChosen { true }, playing { false }, looping { false };
    std::atomic<juce::int64> seekRequest { -1 };
    std::atomic<juce::uint64> packedRegion { 0 }; // start in the high 32 bits, end in the low

    // Audio thread to message thread.
    std::atomic<juce::int64> heardPosition { 0 };
    std::atomic<double> deviceRate { 0.0 };

    // The audio thread's own, set up in audioDeviceAboutToStart and setAudio.
    juce::AudioBuffer<float> sourceBuffer, scratch { 2, scratchLength };
    std::array<juce::WindowedSincInterpolator, 2> interpolators;
    double ratio = 1.0; // file samples per device sample
    float gain = 0.0f, fadeStep = 1.0f;
    bool fileActive = true;
    juce::int64 readPosition = 0, segmentStart = 0;
    Region region;
    bool loopingNow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayer)
};
} // namespace Kestrin
