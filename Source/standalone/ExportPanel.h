#pragma once

#include "files/FileRenderer.h"
#include "gui/KestrinLookAndFeel.h"

class KestrinAudioProcessor;

namespace Kestrin
{
// The export dialog's content: renders the open file with the app's current settings, through the
// renderer's own code (so the file is the one kestrin-render writes with the same settings), on a
// thread of its own, with a progress bar and Cancel. It never writes over the file it reads, asks
// before it replaces a file, and writes whole or not at all. Bypass is a listening switch, not a
// setting of the sound: the export is always processed.
class ExportPanel final : public juce::Component,
                          private juce::Timer
{
public:
    // The settings are taken from `appProcessor` when the export starts.
    ExportPanel (KestrinAudioProcessor& appProcessor, const juce::File& input);
    ~ExportPanel() override;

    // The file chosen to write, and the render quality chosen (an index of its choices, when the
    // processor has one).
    void setTarget (const juce::File& file);
    juce::File getTarget() const;
    void setQualityIndex (int index);
    int getQualityIndex() const;
    bool offersQuality() const noexcept { return qualityParameter != nullptr; }

    // Checks, asks before replacing, then renders.
    void startExport();
    void cancel();
    bool isExporting() const noexcept { return job != nullptr; }

    // What the panel says: progress, the outcome, or the problem.
    juce::String getStatus() const { return status.getText(); }
    // What the last export warned of, one line each, as kestrin-render prints it; shown in an alert.
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

    // Asks a yes/no question; the answer comes to the function. An alert window unless replaced.
    std::function<void (const juce::String& question, std::function<void (bool)> answer)> confirm;
    // Called when the panel is done with (Close, or Cancel while idle).
    std::function<void()> onClose;
    // Called once an export has been written.
    std::function<void (const juce::File&)> onExported;

    // "song.wav" -> "song-kestrin.wav" beside it (WAV where the input's format cannot be written).
    static juce::File defaultTargetFor (const juce::File& input);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    class Job;

    void timerCallback() override;
    void begin (const juce::File& target, bool replace);
    // By value: both belong to the job, which this lets go of.
    void finished (RenderOutcome outcome, juce::File target);
    // " at Ultra": the quality the export played at.
    juce::String renderedAt() const;
    void showStatus (const juce::String& text, bool isError);
    void chooseTarget();

    KestrinAudioProcessor& appProcessor;
    juce::File input;
    juce::AudioParameterChoice* qualityParameter = nullptr;
    KestrinLookAndFeel lookAndFeel;

    juce::Label heading, targetLabel, qualityLabel, status;
    juce::TextEditor target;
    juce::TextButton chooseButton { "Choose..." };
    juce::ComboBox quality;
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    juce::TextButton exportButton { "Export" }, closeButton { "Close" };

    std::unique_ptr<Job> job;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::int64 totalSamples = 0;
    juce::StringArray warnings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportPanel)
};
} // namespace Kestrin
