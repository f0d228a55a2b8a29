/*
 * Runs kestrin-render: answers the generated-help, README-table, help, version and preset-list
 * requests at once, and otherwise checks the whole command before anything is written. A saved
 * state is read into the settings, jobs pair each input with its output, every output is claimed
 * through OutputRules, and each input is opened so that unusable ones are dropped. Only then are
 * the planned folders made, the standalone files (demo clip, saved state, character plot) written
 * and the jobs rendered in one batch, with a RenderPlot observing them when a plot was asked for.
 * The process exits with 0, 1 or 2.
 */
#include "BatchRunner.h"
#include "CharacterPlot.h"
#include "CommandLine.h"
#include "CommandLineTool.h"
#include "DemoClip.h"
#include "files/OutputFiles.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "ReadmeTables.h"
#include "RenderPlot.h"
#include "SettingOptions.h"
#include "files/StandardOutput.h"

#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
// 0 is success, 1 a failure of some file, and 2 a usage error, which also points to --help.
constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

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
juce::String saveState (const Kestrin::RenderSettings& settings, const Kestrin::OutputRules& rules, const juce::File& file)
{
    // A fresh processor with only these settings applied, so the block holds nothing but the
    // settings in use.
    KestrinAudioProcessor processor;
    Kestrin::applySettings (processor, settings);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return rules.writeWholeFile (file, [&] (juce::OutputStream& out) { return out.write (block.getData(), block.getSize()); });
}

// In the format its name asks for, which the command line has checked.
juce::String writeDemoClip (const Kestrin::OutputRules& rules, const juce::File& file)
{
    // The demo clip is always 48 kHz, two channels, 24 bits; the file's extension picks the
    // writer, and no writer for it counts as a failed write.
    constexpr double demoSampleRate = 48000.0;
    const auto clip = Kestrin::makeDemoClip (demoSampleRate);

    return rules.writeWholeFile (file,
                                 [&] (juce::OutputStream& out)
                                 {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<Kestrin::StreamView> (out);
        auto writer = Kestrin::createWriter (file.getFileExtension(), stream, demoSampleRate, 2, { 24, false });
        return writer != nullptr && writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
    });
}

juce::String plotCharacters (const Kestrin::RenderSettings& settings, const Kestrin::OutputRules& rules, const juce::File& file)
{
    // The character plot is drawn from the settings as withDemoDrive changes them, not from the
    // settings alone.
    const Kestrin::CharacterPlot plot (Kestrin::CharacterPlot::withDemoDrive (settings));
    return Kestrin::writePngFile (rules, plot.draw(), file);
}

// Without inputs there are no jobs. Without an output folder only the first input is paired with
// the single output; with one, every input gets an output named by batchOutputFor.
std::vector<Kestrin::RenderJob> makeJobs (const Kestrin::RenderRequest& request, int& failures)
{
    std::vector<Kestrin::RenderJob> jobs;

    if (request.inputs.isEmpty())
        return jobs;

    if (request.outputFolder == juce::File())
    {
        jobs.push_back ({ request.inputs[0], request.output });
        return jobs;
    }

    juce::Array<juce::File> outputs;

    for (const auto& input : request.inputs)
    {
        const auto output = Kestrin::batchOutputFor (input, request.outputFolder);

        // A later input whose output name is already taken is counted as a failure and skipped;
        // the first input with that name keeps it.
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

// Every file the command writes, claimed before anything is written; every problem, one a line.
juce::StringArray claimOutputs (const Kestrin::RenderRequest& request, const std::vector<Kestrin::RenderJob>& jobs,
                                Kestrin::OutputRules& rules)
{
    // Inputs and the state file are registered first so that claiming one of them as an output can
    // be refused.
    for (const auto& input : request.inputs)
        rules.addInput (input);

    if (request.stateFile != juce::File())
        rules.addInput (request.stateFile);

    if (request.outputFolder != juce::File())
        rules.planFolder (request.outputFolder);

    // Targets are claimed in this order: the standalone files, the job outputs, then the plot;
    // unset ones are skipped.
    juce::Array<juce::File> targets { request.demoClipFile, request.saveStateFile, request.characterPlotFile };

    for (const auto& job : jobs)
        targets.add (job.output);

    targets.add (request.plotFile);
    juce::StringArray problems;

    for (const auto& target : targets)
        if (target != juce::File())
            if (const auto problem = rules.claim (target); problem.isNotEmpty())
                problems.addIfNotAlreadyThere (problem); // a folder at fault is named once

    return problems;
}

// With -o every name is an input: one that does not exist but looks like an audio file was
// most likely meant as an output.
juce::String explainMissingInput (const Kestrin::RenderRequest& request, const juce::File& input)
{
    // A hint is given only with -o, for an input that does not exist but has an audio file
    // extension.
    if (request.outputFolder == juce::File() || input.exists() || ! input.hasFileExtension ("wav;wave;aif;aiff;flac;ogg"))
        return {};

    return " (with -o every name is an input, and each output is named after its input; to choose the output's "
           "name, leave out -o: INPUT OUTPUT)";
}

// Opens every input as its render will: a job that cannot be rendered is reported and dropped.
// What its render says of the input (a file cut short) comes with its summary.
std::vector<Kestrin::RenderJob> checkInputs (const Kestrin::RenderRequest& request, const std::vector<Kestrin::RenderJob>& jobs,
                                             int& failures)
{
    std::vector<Kestrin::RenderJob> usable;

    for (const auto& job : jobs)
    {
        // openForRender opens the input with the job's output and settings, as the batch will; a
        // null reader marks a job that cannot be rendered.
        const auto source = Kestrin::openForRender (job.input, job.output, request.settings);

        if (source.reader == nullptr)
        {
            ++failures;
            std::cerr << "kestrin-render: " << source.error << explainMissingInput (request, job.input) << "\n";
        }
        else
        {
            usable.push_back (job);
        }
    }

    return usable;
}
int run (const juce::StringArray& arguments)
{
    // The processor is built first because the generated help, the parser, --help and
    // loadStateFile all read its parameters.
    KestrinAudioProcessor checker; // parameter ranges for parsing and help, and a state check

    // Build steps ask for the manual page and the completion script, made from the same options as --help.
    if (juce::String generated, problem; Kestrin::printGeneratedHelp (arguments, Kestrin::renderCommandHelp (checker.apvts),
                                                                      Kestrin::Product::version, generated, problem))
    {
        if (problem.isNotEmpty())
            return usageError (problem);

        Kestrin::StandardOutput::print (generated);
        return exitOk;
    }

    // What README.md's tables of parameters should say; a test holds the README to the same.
    if (arguments == juce::StringArray { "--print-readme-tables" })
    {
        Kestrin::StandardOutput::print (Kestrin::ReadmeTables::print());
        return exitOk;
    }

    // A request comes back even with a usage error, so --help and --version are answered before
    // the error is.
    auto [request, usage] = Kestrin::parseCommandLine (arguments, checker.apvts);

    if (request.help)
    {
        Kestrin::StandardOutput::print (Kestrin::helpText (checker.apvts));
        return exitOk;
    }

    if (request.version)
    {
        Kestrin::StandardOutput::print ("kestrin-render " + juce::String (Kestrin::Product::version) + "\n");
        return exitOk;
    }

    if (usage.isNotEmpty())
        return usageError (usage);

    // Listing presets needs a usable command line, but nothing else is read or written for it.
    if (request.listPresets)
    {
        juce::StringArray skipped;
        Kestrin::StandardOutput::print (Kestrin::presetListText (skipped));

        for (const auto& line : skipped)
            std::cerr << "kestrin-render: skipped " << line << "\n";

        return exitOk;
    }

    // Everything is checked before anything is written.
    if (request.stateFile != juce::File())
    {
        // A state file that cannot be read ends the run before any output is claimed; its warnings
        // only print.
        juce::StringArray warnings;

        if (const auto problem = Kestrin::loadStateFile (request.stateFile, request.settings, checker, warnings);
            problem.isNotEmpty())
            return failure (problem);

        for (const auto& warning : warnings)
            std::cerr << "kestrin-render: warning: " << warning << "\n";
    }

    // failures collects problems from makeJobs, checkInputs and runBatch, so one bad job makes the
    // exit status 1 even if others rendered.
    int failures = 0;
    Kestrin::OutputRules rules (request.force);
    auto jobs = makeJobs (request, failures);

    // Every claim problem is printed before giving up, and nothing has been written at this point.
    if (const auto problems = claimOutputs (request, jobs, rules); ! problems.isEmpty())
    {
        for (const auto& problem : problems)
            failure (problem);

        return exitFailure;
    }

    jobs = checkInputs (request, jobs, failures);

    // With inputs but none usable, nothing is written; with no inputs at all, the standalone files
    // can still be written.
    if (! request.inputs.isEmpty() && jobs.empty())
        return exitFailure;

    // The command has been checked: the output folder may be made.
    juce::StringArray madeFolders;

    // Planned folders are made only after every check has passed.
    if (const auto problem = rules.makePlannedFolders (madeFolders); problem.isNotEmpty())
        return failure (problem);

    if (! request.quiet)
        for (const auto& folder : madeFolders)
            std::cerr << "kestrin-render: note: created the folder " << folder << "\n";

    // The standalone files are written in this order, and the first one that fails ends the run
    // before any audio is rendered.
    const std::pair<juce::File, std::function<juce::String()>> standaloneFiles[] {
        { request.demoClipFile, [&] { return writeDemoClip (rules, request.demoClipFile); } },
        { request.saveStateFile, [&] { return saveState (request.settings, rules, request.saveStateFile); } },
        { request.characterPlotFile, [&] { return plotCharacters (request.settings, rules, request.characterPlotFile); } },
    };

    for (const auto& [file, write] : standaloneFiles)
        if (file != juce::File())
            if (const auto problem = write(); problem.isNotEmpty())
                return failure (problem);

    if (jobs.empty())
        return exitOk;

    Kestrin::BatchOptions options;
    // A positive --jobs value is used as given; otherwise one job per hardware thread, at least 1,
    // since hardware_concurrency can return 0.
    options.jobs = request.jobs > 0 ? request.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    // Progress is shown only when standard error is a terminal; the summary shows whenever the run
    // is not quiet.
    options.showProgress = ! request.quiet && isatty (STDERR_FILENO);
    options.showSummary = ! request.quiet;

    if (options.showSummary)
    {
        Kestrin::StandardOutput::print ("settings: " + Kestrin::describeSettingsInWords (request.settings) + "\n");

        // The note appears only when no preset, no state and no parameter value was given.
        if (! request.settings.preset && request.settings.state.isEmpty() && request.settings.parameterValues.empty())
            std::cerr << "kestrin-render: note: no sound settings were given, so the defaults were used, which barely change "
                         "the sound; try --preset NAME (see --list-presets) or --drive 40\n";
    }

    const bool plotting = request.plotFile != juce::File();
    Kestrin::RenderPlot plot;
    Kestrin::RenderProgress progress;
    // The plot observes the renders only when a plot file was asked for; the failures runBatch
    // returns are added to the count.
    failures += Kestrin::runBatch (jobs, request.settings, rules, options, progress, plotting ? &plot : nullptr);

    // The plot is drawn only when every job succeeded; its caption names the first input and
    // request.output.
    if (plotting && failures == 0)
    {
        const auto image = plot.draw ({ request.inputs[0].getFileName(), request.output.getFileName(),
                                        Kestrin::describeSettings (request.settings) });

        // The message says that the audio was rendered, since only the plot failed.
        if (const auto problem = Kestrin::writePngFile (rules, image, request.plotFile); problem.isNotEmpty())
            return failure (problem + " (the audio was rendered)");
    }

    return failures == 0 ? exitOk : exitFailure;
}
} // namespace

int main (int argc, char* argv[])
{
    return Kestrin::runCommandLineTool ("kestrin-render", argc, argv, run);
}
