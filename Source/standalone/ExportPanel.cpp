/*
 * Checks the target on the message thread and asks before replacing a file. It then hands a
 * snapshot of the app's state and the chosen quality to a Job, which renders on its own thread
 * with its own processor and posts the outcome back to the message thread. While it runs, a 20 Hz
 * timer copies the job's sample count into the progress bar. finished() then drops the job,
 * restores the buttons and reports peak, clipping and warnings. A non-null job is what marks an
 * export as under way, and the close button doubles as Cancel while it is.
 */
#include "ExportPanel.h"

#include "files/AudioFileReading.h"
#include "plugin/EngineParameters.h"
#include "plugin/PluginProcessor.h"

#include <sys/stat.h>

namespace Kestrin
{
namespace
{
// The processor's render quality: an export plays at it, as a host's does.
constexpr const char* qualityParameterID = Parameters::ID::renderQuality;

// Compares device and inode numbers from stat, so a link or another spelling of the input's path
// still counts as the same file; if either path cannot be stat'ed, as for a target not yet
// written, the answer is false.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second {};

    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

juce::String decibels (float peak)
{
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS" : "-inf dBFS";
}
} // namespace

// One export: a processor of its own (made on the message thread), rendering on this thread.
class ExportPanel::Job final : public juce::Thread,
                               private juce::AsyncUpdater
{
public:
    Job (RenderSettings settingsToUse, juce::File inputFile, juce::File targetFile, bool replace,
         std::function<void (const RenderOutcome&)> whenDone)
        : juce::Thread ("Kestrin export"), settings (std::move (settingsToUse)), input (std::move (inputFile)),
          target (std::move (targetFile)), rules (replace), done (std::move (whenDone))
    {
        rules.addInput (input);
    }

    // The cancel flag is set first so the render can return early and stopThread, waiting up to 30
    // s, can join; dropping the pending update keeps done from being called once the job is gone.
    ~Job() override
    {
        progress.cancelled = true;
        stopThread (30000);
        cancelPendingUpdate();
    }

    void cancel() noexcept { progress.cancelled = true; }
    juce::int64 samplesDone() const noexcept { return progress.samplesDone.load(); }

private:
    // Renders the whole file on this thread, then posts to the message thread, where
    // handleAsyncUpdate passes the outcome to done.
    void run() override
    {
        outcome = renderFile (processor, input, target, settings, rules, progress);
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { done (outcome); }

    // A processor of the job's own, so rendering never touches the one the app plays through; it
    // is built with the Job, on the message thread.
    KestrinAudioProcessor processor;
    RenderSettings settings;
    juce::File input, target;
    OutputRules rules;
    RenderProgress progress;
    RenderOutcome outcome;
    std::function<void (const RenderOutcome&)> done;
};

//==============================================================================
ExportPanel::ExportPanel (KestrinAudioProcessor& processorToExport, const juce::File& inputFile)
    : appProcessor (processorToExport), input (inputFile),
      qualityParameter (dynamic_cast<juce::AudioParameterChoice*> (appProcessor.apvts.getParameter (qualityParameterID)))
{
    // Reset to nullptr in the destructor, before the lookAndFeel member is destroyed.
    setLookAndFeel (&lookAndFeel);

    heading.setText ("Export " + input.getFileName() + " through Kestrin with the current settings", juce::dontSendNotification);
    targetLabel.setText ("Save as", juce::dontSendNotification);
    qualityLabel.setText ("Render at", juce::dontSendNotification);

    for (auto* label : { &heading, &targetLabel, &qualityLabel, &status })
    {
        label->setColour (juce::Label::textColourId, Colors::textBright);
        addAndMakeVisible (*label);
    }

    status.setMinimumHorizontalScale (0.5f);
    target.setText (defaultTargetFor (input).getFullPathName(), false);
    addAndMakeVisible (target);
    chooseButton.onClick = [this] { chooseTarget(); };
    addAndMakeVisible (chooseButton);

    // The render quality as set, the top one unless changed: the time it takes is spent once,
    // and no one listens while it runs.
    if (qualityParameter != nullptr)
    {
        // Item ids start at 1 because a combo box keeps id 0 for no selection; the selected index,
        // not the id, matches the parameter's choice index.
        quality.addItemList (qualityParameter->choices, 1);
        quality.setSelectedItemIndex (qualityParameter->getIndex(), juce::dontSendNotification);
        addAndMakeVisible (qualityLabel);
        addAndMakeVisible (quality);
    }
    else
    {
        qualityLabel.setVisible (false);
    }

    addAndMakeVisible (progressBar);
    exportButton.onClick = [this] { startExport(); };
    // Return exports, as a dialog's default button does, also from the name being typed.
    exportButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    target.onReturnKey = [this] { exportButton.triggerClick(); };
    // While exporting, this button reads Cancel and only stops the job, so the panel stays open
    // until finished() runs; when idle, it closes the panel.
    closeButton.onClick = [this]
    {
        if (isExporting())
            cancel();
        else if (onClose != nullptr)
            onClose();
    };
    addAndMakeVisible (exportButton);
    addAndMakeVisible (closeButton);

    // The alert's Replace button returns 1 and Cancel returns 0, so any nonzero result is taken as
    // permission to replace.
    confirm = [] (const juce::String& question, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Replace the file?", question, "Replace", "Cancel", nullptr,
            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };

    // totalSamples stays 0 when the input cannot be opened, and the timer then leaves the bar
    // alone.
    if (auto reader = openReader (input))
        totalSamples = reader->lengthInSamples;

    // The quality row adds 34 pixels: one 26-pixel row plus an 8-pixel gap.
    setSize (560, qualityParameter != nullptr ? 214 : 180);
}

ExportPanel::~ExportPanel()
{
    // Destroying the job cancels and joins its thread and drops its pending callback, so
    // finished() never runs on a panel being torn down.
    job = nullptr;
    setLookAndFeel (nullptr);
}

juce::File ExportPanel::defaultTargetFor (const juce::File& inputFile)
{
    // An input whose extension cannot be written gets .wav instead; a writable one keeps its own.
    const auto extension = isWritableExtension (inputFile.getFileExtension()) ? inputFile.getFileExtension() : ".wav";
    return inputFile.getSiblingFile (inputFile.getFileNameWithoutExtension() + "-kestrin" + extension);
}

void ExportPanel::setTarget (const juce::File& file)
{
    target.setText (file.getFullPathName(), false);
}

juce::File ExportPanel::getTarget() const
{
    const auto text = target.getText().trim();

    // An empty field means no target, which startExport reports instead of writing.
    if (text.isEmpty())
        return {};

    // A bare name goes beside the input.
    return juce::File::isAbsolutePath (text) ? juce::File (text) : input.getParentDirectory().getChildFile (text);
}

void ExportPanel::setQualityIndex (int index)
{
    quality.setSelectedItemIndex (index, juce::dontSendNotification);
}

int ExportPanel::getQualityIndex() const
{
    return quality.getSelectedItemIndex();
}

void ExportPanel::chooseTarget()
{
    // The chooser lives in a member because it must outlast launchAsync; the SafePointer covers
    // the panel closing first, and a cancelled dialog returns an empty file, which leaves the
    // field as it was.
    chooser = std::make_unique<juce::FileChooser> ("Export as", getTarget(), "*.wav;*.aiff;*.aif;*.flac");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis = juce::Component::SafePointer (this)] (const juce::FileChooser& fc)
                          {
        if (safeThis != nullptr && fc.getResult() != juce::File())
            safeThis->setTarget (fc.getResult());
    });
}

void ExportPanel::startExport()
{
    // A second click, or Return, while a job runs does nothing.
    if (isExporting())
        return;

    const auto file = getTarget();

    if (file == juce::File())
        return showStatus ("Choose where to write the export.", true);

    if (! isWritableExtension (file.getFileExtension()))
        return showStatus (file.getFullPathName() + ": unknown output format '" + file.getFileExtension() + "' (use "
                               + writableExtensionsText() + ")",
                           true);

    // Checked before the output rules so this case gets its own message.
    if (isSameFile (file, input))
        return showStatus (file.getFullPathName() + ": is the file being exported; choose another name", true);

    // Everything but an existing file is the rules' to judge; an existing regular file is the user's.
    if (const auto problem = OutputRules (true).problemWith (file); problem.isNotEmpty())
        return showStatus (problem, true);

    // A new file starts at once without replace; an existing one starts only on a yes, which may
    // come after the panel has closed, hence the SafePointer.
    if (! file.existsAsFile())
        return begin (file, false);

    confirm (file.getFileName() + " already exists in " + file.getParentDirectory().getFullPathName() + ". Replace it?",
             [safeThis = juce::Component::SafePointer (this), file] (bool replace)
             {
        if (safeThis != nullptr && replace)
            safeThis->begin (file, true);
    });
}

void ExportPanel::begin (const juce::File& file, bool replace)
{
    // A snapshot taken now: the app's state, bypass forced to 0 so the export is always processed,
    // and the chosen quality as its choice index.
    RenderSettings settings;
    appProcessor.getStateInformation (settings.state);
    settings.parameterValues.push_back ({ Parameters::ID::bypass, 0.0f });

    if (qualityParameter != nullptr && getQualityIndex() >= 0)
        settings.parameterValues.push_back ({ qualityParameterID, (float) getQualityIndex() });

    // The bar restarts at zero and Close reads Cancel until finished() undoes both.
    progressValue = 0.0;
    showStatus ("Exporting to " + file.getFullPathName() + "...", false);
    exportButton.setEnabled (false);
    closeButton.setButtonText ("Cancel");

    // The callback holds a raw this: it runs only from the job's async update, and the panel
    // destroys the job, cancelling that update, before it goes itself.
    job = std::make_unique<Job> (std::move (settings), input, file, replace,
                                 [this, file] (const RenderOutcome& outcome) { finished (outcome, file); });
    job->startThread();
    startTimerHz (20);
}

void ExportPanel::cancel()
{
    // Only flags the job; its thread stops at its next check, and finished() still arrives the
    // usual way, so the button reads Cancel until then.
    if (job != nullptr)
        job->cancel();
}

void ExportPanel::timerCallback()
{
    // Samples done over the input's length, clamped to 0..1; e.g. 1,200,000 of 4,800,000 gives
    // 0.25, which the bar reads through its reference to progressValue.
    if (job != nullptr && totalSamples > 0)
        progressValue = juce::jlimit (0.0, 1.0, (double) job->samplesDone() / (double) totalSamples);
}

void ExportPanel::finished (RenderOutcome outcome, juce::File file)
{
    // Runs on the message thread from the job's async update.
    stopTimer();
    job = nullptr;
    warnings = outcome.warnings;
    exportButton.setEnabled (true);
    closeButton.setButtonText ("Close");

    // A failure shows the renderer's error in the error colour, with the bar back at zero.
    if (! outcome.succeeded)
    {
        progressValue = 0.0;
        return showStatus (outcome.error, true);
    }

    // The status takes the error colour when samples were clipped or warnings came, e.g. "Exported
    // song-kestrin.wav at <quality>: peak -0.3 dBFS".
    progressValue = 1.0;
    const auto warned = ! warnings.isEmpty();
    showStatus ("Exported " + file.getFileName() + renderedAt() + ": peak " + decibels (outcome.outputPeak)
                    + (outcome.clipped ? " (peaks above full scale were cut; lower the output)" : "")
                    + (warned ? "; see the warnings" : ""),
                outcome.clipped || warned);

    // What kestrin-render prints as warnings (a file cut short, samples that were not numbers).
    if (warned)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Exported, with warnings",
                                                warnings.joinIntoString ("\n"), "OK", this);

    // Called only on success.
    if (onExported != nullptr)
        onExported (file);
}

juce::String ExportPanel::renderedAt() const
{
    // The render quality chosen, or the quality as set where that says "As Quality".
    if (qualityParameter == nullptr)
        return {};

    // The resolved quality depends on the whole set of values, so only the quality entry is
    // replaced with the panel's choice; the rest stay as the app holds them.
    auto values = appProcessor.currentValues();
    values[(size_t) Parameters::indexOf (qualityParameterID)] = (float) getQualityIndex();
    return juce::String (" at ") + nameOf (renderedQualityOf (values));
}

void ExportPanel::showStatus (const juce::String& text, bool isError)
{
    // Errors use the bright accent colour; all other text uses the bright text colour.
    status.setText (text, juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, isError ? Colors::accentBright : Colors::textBright);
}

void ExportPanel::paint (juce::Graphics& g)
{
    g.fillAll (Colors::panelDark);
}

void ExportPanel::resized()
{
    // Rows stack from the top with 8-pixel gaps; the quality row is left out when hidden, matching
    // the 34 pixels the constructor saves, and the two buttons sit right-aligned in the bottom
    // row.
    auto area = getLocalBounds().reduced (14);
    constexpr int row = 26, gap = 8, labelWidth = 70;

    heading.setBounds (area.removeFromTop (row));
    area.removeFromTop (gap);

    auto targetRow = area.removeFromTop (row);
    targetLabel.setBounds (targetRow.removeFromLeft (labelWidth));
    chooseButton.setBounds (targetRow.removeFromRight (90));
    targetRow.removeFromRight (gap);
    target.setBounds (targetRow);
    area.removeFromTop (gap);

    if (qualityParameter != nullptr)
    {
        auto qualityRow = area.removeFromTop (row);
        qualityLabel.setBounds (qualityRow.removeFromLeft (labelWidth));
        quality.setBounds (qualityRow.removeFromLeft (200));
        area.removeFromTop (gap);
    }

    progressBar.setBounds (area.removeFromTop (18));
    area.removeFromTop (4);
    status.setBounds (area.removeFromTop (row));

    auto buttons = area.removeFromBottom (row);
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (gap);
    exportButton.setBounds (buttons.removeFromRight (90));
}
} // namespace Kestrin
