/*
 * Renders a list of input files on a pool of worker threads and reports on them. The main thread
 * makes one processor per job and starts the workers, which pull job indices from a shared
 * counter, and it redraws a progress bar on stderr while they run. After joining them it prints
 * each job's warnings, error or summary line in job order and returns the failure count.
 */
#include "BatchRunner.h"

#include "PlotCanvas.h"
#include "files/AudioFileReading.h"
#include "files/StandardOutput.h"
#include "plugin/PluginProcessor.h"

#include <iostream>
#include <thread>

namespace Kestrin
{
namespace
{
juce::int64 lengthOf (const juce::File& file)
{
    // An unreadable file counts as 0 samples and adds nothing to the total.
    const auto reader = openReader (file);
    return reader != nullptr ? reader->lengthInSamples : 0;
}

void drawProgress (juce::int64 done, juce::int64 total, int filesDone, int files)
{
    constexpr int width = 30;
    // Half of a 3000-sample total fills 15 of the 30 marks and shows 50%; a zero total shows 0%.
    const auto fraction = total > 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) total) : 0.0;
    const auto filled = (int) (fraction * width);
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
              << juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) << "%  " << filesDone << "/" << files << " files"
              << std::flush;
}
} // namespace

juce::File batchOutputFor (const juce::File& input, const juce::File& folder)
{
    // "take.mp3" becomes "take.wav" in the folder, while "take.flac" keeps its extension.
    const auto extension = isWritableExtension (input.getFileExtension()) ? input.getFileExtension() : ".wav";
    return folder.getChildFile (input.getFileNameWithoutExtension() + extension);
}

int runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings, const OutputRules& rules,
              const BatchOptions& options, RenderProgress& progress, RenderObserver* observerForSingleJob)
{
    const auto numJobs = (int) jobs.size();
    juce::int64 totalSamples = 0;

    // Each input is opened one extra time to count its length, but only when a bar is drawn.
    if (options.showProgress)
        for (const auto& job : jobs)
            totalSamples += lengthOf (job.input);

    // Processors are made here, on the main thread; the workers only prepare and process them.
    std::vector<std::unique_ptr<KestrinAudioProcessor>> processors;

    for (int i = 0; i < numJobs; ++i)
        processors.push_back (std::make_unique<KestrinAudioProcessor>());

    std::vector<RenderOutcome> outcomes ((size_t) numJobs);
    std::atomic<int> nextJob { 0 }, finishedJobs { 0 };

    auto worker = [&]
    {
        // The atomic increment hands every index to exactly one worker, and each worker writes
        // only its own outcome slot, so no lock is needed; a worker stops once it draws an index
        // past the last job.
        for (int i = nextJob++; i < numJobs; i = nextJob++)
        {
            // The observer is passed only when the batch holds a single job.
            outcomes[(size_t) i] = renderFile (*processors[(size_t) i], jobs[(size_t) i].input, jobs[(size_t) i].output, settings,
                                               rules, progress, numJobs == 1 ? observerForSingleJob : nullptr);
            ++finishedJobs;
        }
    };

    std::vector<std::thread> workers;

    // jobs is clamped to between 1 and the number of files: 8 jobs on 3 files start 3 threads, and
    // 0 jobs start 1.
    for (int w = 0; w < std::clamp (options.jobs, 1, std::max (1, numJobs)); ++w)
        workers.emplace_back (worker);

    if (options.showProgress)
    {
        // The bar is redrawn every 100 ms until the finished count reaches the job count, then
        // drawn once more at full.
        while (finishedJobs.load() < numJobs)
        {
            drawProgress (progress.samplesDone.load(), totalSamples, finishedJobs.load(), numJobs);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        drawProgress (totalSamples, totalSamples, numJobs, numJobs);
        std::cerr << "\n";
    }

    // Joining before the loop below ensures every outcome is complete before it is read.
    for (auto& w : workers)
        w.join();

    int failures = 0;

    for (int i = 0; i < numJobs; ++i)
    {
        const auto& outcome = outcomes[(size_t) i];

        for (const auto& warning : outcome.warnings)
            std::cerr << "kestrin-render: warning: " << warning << "\n";

        if (! outcome.succeeded)
        {
            ++failures;
            std::cerr << "kestrin-render: " << outcome.error << "\n";
        }
        else if (options.showSummary)
        {
            const auto notNumbers = outcome.notNumbers.count;
            StandardOutput::print (jobs[(size_t) i].output.getFileName() + "  " + Plot::durationText (outcome.durationSeconds)
                                   + "  in " + describePeak (outcome.inputPeak) + "  out " + describePeak (outcome.outputPeak)
                                   + "  " + juce::String (outcome.secondsTaken, 2) + " s"
                                   + (outcome.clipped ? "  (clipped: lower --output-gain or use --bits 32f)" : "")
                                   + (notNumbers == 1 ? "  (1 input sample not a number: silenced)"
                                      : notNumbers > 1
                                          ? "  (" + juce::String (notNumbers) + " input samples not numbers: silenced)"
                                          : juce::String())
                                   + "\n");
        }
    }

    // Zero means every job succeeded.
    return failures;
}
} // namespace Kestrin
