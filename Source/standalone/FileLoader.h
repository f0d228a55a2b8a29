#pragma once

#include "FilePlayer.h"
#include "files/WaveformOverview.h"

namespace Kestrin
{
// Opens an audio file for the app on a thread of its own: the renderer's checks and messages
// first, then the whole file read into memory with its waveform overview. The outcome comes back
// on the message thread; opening another file first abandons the one under way.
class FileLoader final : private juce::Thread,
                         private juce::AsyncUpdater
{
public:
    struct Outcome
    {
        juce::File file;
        std::shared_ptr<const LoadedAudio> audio; // nullptr when the file cannot be played
        std::shared_ptr<const WaveformOverview> overview;
        juce::String error;   // one line naming the file, as the renderer says it
        juce::String warning; // one line naming the file: it holds less than its header claims
    };

    // Columns of the overview: far more than any strip is wide, few enough to draw quickly.
    static constexpr int overviewColumns = 4096;
    // What a file may take in memory (32-bit samples): about 3 hours of stereo at 48 kHz.
    static constexpr juce::int64 maxBytes = (juce::int64) 4 << 30;

    FileLoader();
    ~FileLoader() override;

    void load (const juce::File& file, std::function<void (Outcome)> whenDone);
    bool isLoading() const noexcept { return busy.load(); }

    // 0 to 1 while a file is read.
    float getProgress() const noexcept { return progress.load(); }

    // Reads a file as load() does, on the calling thread.
    static Outcome read (const juce::File& file, const std::function<bool()>& shouldStop, std::atomic<float>& progress);

private:
    void run() override;
    void handleAsyncUpdate() override;

    juce::File file;
    std::function<void (Outcome)> callback;
    Outcome outcome;
    std::atomic<bool> busy { false };
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileLoader)
};
} // namespace Kestrin
