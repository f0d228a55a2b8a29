#include "BatchRunner.h"
#include "WholeFile.h"
#include "CharacterPlot.h"
#include "CommandLine.h"
#include "DemoClip.h"
#include "PluginProcessor.h"
#include "RenderPlot.h"

#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

Kestrin::RenderProgress progress;

extern "C" void stopRendering (int)
{
    // Workers notice between blocks; their temporary files are removed as they unwind.
    progress.cancelled = true;
}

int usageError (const juce::String& message)
{
    std::cerr << "kestrin-render: " << message << "\nTry 'kestrin-render --help'.\n";
    return exitUsage;
}

int failure (const juce::String& message)
{
    std::cerr << "kestrin-render: " << message << "\n";
    return exitFailure;
}

// Writes the state block of the settings in use, as the app's "Save current state..." does.
int saveState (const Kestrin::RenderSettings& settings, const juce::File& file)
{
    KestrinAudioProcessor processor;
    Kestrin::applySettings (processor, settings);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    if (! Kestrin::writeWholeFile (file, block.getData(), block.getSize()))
        return failure (file.getFullPathName() + ": cannot be written");

    return exitOk;
}

int writeDemoClip (const juce::File& file)
{
    constexpr double demoSampleRate = 48000.0;
    const auto clip = Kestrin::makeDemoClip (demoSampleRate);
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream().release());
    auto writer = stream == nullptr ? nullptr : Kestrin::createWriter (".wav", stream, demoSampleRate, 2, { 24, false });

    if (writer == nullptr)
        return failure (file.getFullPathName() + ": cannot be written");

    const bool written = writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
    writer.reset();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return failure (file.getFullPathName() + ": cannot be written");

    return exitOk;
}

int plotCharacters (const Kestrin::RenderSettings& settings, const juce::File& file)
{
    const Kestrin::CharacterPlot plot (Kestrin::CharacterPlot::withDemoDrive (settings));

    if (! Kestrin::writePngFile (plot.draw(), file))
        return failure (file.getFullPathName() + ": cannot be written");

    return exitOk;
}

int loadStateFile (Kestrin::RenderRequest& request, KestrinAudioProcessor& checker)
{
    const auto& file = request.stateFile;

    if (! file.existsAsFile() || ! file.loadFileAsData (request.settings.state))
        return failure (file.getFullPathName() + ": cannot read the state file");

    if (! checker.restoreState (request.settings.state.getData(), (int) request.settings.state.getSize()))
        return failure (file.getFullPathName() + ": not a Kestrin state (expected a block saved by Kestrin)");

    return exitOk;
}

std::vector<Kestrin::RenderJob> makeJobs (const Kestrin::RenderRequest& request, int& failures)
{
    std::vector<Kestrin::RenderJob> jobs;

    if (request.outputFolder == juce::File())
    {
        jobs.push_back ({ request.inputs[0], request.output });
        return jobs;
    }

    juce::Array<juce::File> outputs;

    for (const auto& input : request.inputs)
    {
        const auto output = Kestrin::batchOutputFor (input, request.outputFolder);

        if (outputs.contains (output))
        {
            ++failures;
            std::cerr << "kestrin-render: " << input.getFullPathName() << ": has the same output name as another input ("
                      << output.getFileName() << ")\n";
            continue;
        }

        outputs.add (output);
        jobs.push_back ({ input, output });
    }

    return jobs;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrinAudioProcessor checker; // parameter ranges for parsing and help, and a state check

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    auto [request, usage] = Kestrin::parseCommandLine (arguments, checker.apvts);

    if (request.help)
    {
        std::cout << Kestrin::helpText (checker.apvts);
        return exitOk;
    }

    if (usage.isNotEmpty())
        return usageError (usage);

    if (request.demoClipFile != juce::File())
        if (const auto result = writeDemoClip (request.demoClipFile); result != exitOk)
            return result;

    if (request.stateFile != juce::File())
        if (const auto result = loadStateFile (request, checker); result != exitOk)
            return result;

    if (request.saveStateFile != juce::File())
        if (const auto result = saveState (request.settings, request.saveStateFile); result != exitOk)
            return result;

    if (request.characterPlotFile != juce::File())
        if (const auto result = plotCharacters (request.settings, request.characterPlotFile); result != exitOk)
            return result;

    if (request.inputs.isEmpty())
        return exitOk;

    if (request.outputFolder != juce::File() && ! request.outputFolder.isDirectory())
        return failure (request.outputFolder.getFullPathName() + ": no such folder");

    int failures = 0;
    const auto jobs = makeJobs (request, failures);

    std::signal (SIGINT, stopRendering);
    std::signal (SIGTERM, stopRendering);

    Kestrin::BatchOptions options;
    options.jobs = request.jobs > 0 ? request.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    options.showProgress = ! request.quiet && isatty (STDERR_FILENO);
    options.showSummary = ! request.quiet;

    const bool plotting = request.plotFile != juce::File();
    Kestrin::RenderPlot plot;
    failures += Kestrin::runBatch (jobs, request.settings, options, progress, plotting ? &plot : nullptr);

    if (progress.cancelled.load())
        return exitInterrupted;

    if (plotting && failures == 0)
    {
        const auto image = plot.draw ({ request.inputs[0].getFileName(), request.output.getFileName(),
                                        Kestrin::describeSettings (request.settings) });

        if (! Kestrin::writePngFile (image, request.plotFile))
            return failure (request.plotFile.getFullPathName() + ": cannot be written (the audio was rendered)");
    }

    return failures == 0 ? exitOk : exitFailure;
}
