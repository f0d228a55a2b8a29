#pragma once

#include "FilePlayer.h"
#include "files/WaveformOverview.h"
#include "gui/Components.h"
#include "gui/KestrinLookAndFeel.h"

namespace Kestrin
{
// The open file's waveform with the play position and the loop region: a click moves playback
// there, a drag chooses the region to loop (and turns looping on).
class WaveformView final : public juce::Component
{
public:
    WaveformView();

    void setOverview (std::shared_ptr<const WaveformOverview> overview, juce::int64 lengthInSamples);
    void setPosition (juce::int64 position);
    void setRegion (FilePlayer::Region region, bool looping);
    void setHint (const juce::String& text);

    std::function<void (juce::int64)> onSeek;
    std::function<void (FilePlayer::Region)> onRegionChosen;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::int64 sampleAt (float x) const noexcept;
    float xOf (juce::int64 sample) const noexcept;

private:
    static constexpr float dragThreshold = 3.0f;

    std::shared_ptr<const WaveformOverview> overview;
    juce::int64 length = 0, position = 0;
    FilePlayer::Region region, dragged;
    bool looping = false, dragging = false;
    juce::String hint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};

// The app's strip above the panel, for files: open (with the recent files), play and pause, loop,
// the waveform with the play position, the time, the switch to the live input, and export. It is
// laid out at the panel's base width and scaled with it.
class TransportStrip final : public juce::Component,
                             private juce::Timer
{
public:
    static constexpr int baseWidth = 700;
    static constexpr int baseHeight = 88;

    explicit TransportStrip (FilePlayer& playerToShow);
    ~TransportStrip() override;

    // What the strip shows of the open file; call after the player has it.
    void showFile (std::shared_ptr<const WaveformOverview> overview);

    // A line under the buttons: an error (in the accent colour) or a note; "" hides it.
    void showMessage (const juce::String& text, bool isError);
    juce::String getMessage() const { return message.getText(); }

    // Whether an audio device runs, which playing needs.
    void setCanPlay (bool deviceRunning);

    void togglePlay();

    // "0:42.1 / 3:12.5"
    juce::String getTimeText() const { return time.getText(); }

    std::function<void()> onOpen, onShowRecent, onExport, onSourceChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

    WaveformView& getWaveform() noexcept { return waveform; }

    static juce::String formatTime (double seconds);

private:
    void timerCallback() override;
    void refresh();

    FilePlayer& player;
    KestrinLookAndFeel lookAndFeel;

    PanelButton openButton { "OPEN" };
    PanelButton recentButton { "RECENT" };
    PanelButton playButton { "PLAY" };
    PanelButton loopButton { "LOOP" };
    PanelButton inputButton { "LIVE INPUT" };
    PanelButton exportButton { "EXPORT" };
    juce::Label fileName, time, message;
    WaveformView waveform;
    bool canPlay = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportStrip)
};
} // namespace Kestrin
