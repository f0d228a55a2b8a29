#include "DemoClip.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int usageError (const juce::String& message)
{
    std::cerr << "kestrin-render: " << message << "\n"
              << "Try 'kestrin-render --help'.\n";
    return exitUsage;
}

void printHelp (KestrinAudioProcessor& processor)
{
    std::cout << "Usage: kestrin-render INPUT OUTPUT [options]\n"
                 "       kestrin-render --write-demo-clip FILE\n\n"
                 "Runs INPUT through Kestrin, exactly as a host plays it, and writes OUTPUT as WAV.\n\n"
                 "Parameters:\n";

    for (const auto& option : Kestrin::getParameterOptions())
    {
        auto* parameter = processor.apvts.getParameter (option.parameterID);
        const auto name = juce::String ("  --") + option.option + " VALUE";
        std::cout << name.paddedRight (' ', 26) << parameter->getName (64) << ": "
                  << Kestrin::describeRange (*parameter) << " (default " << Kestrin::describeDefault (*parameter)
                  << ")\n";
    }

    std::cout << "\nOther options:\n"
                 "  --state FILE              start from a saved state (as the app's \"Save current state...\"\n"
                 "                            writes it); parameter options given as well override it\n"
                 "  --save-state FILE         write the state of the settings in use (alone, or before rendering)\n"
                 "  --write-demo-clip FILE    write the 8 s demo clip (48 kHz stereo WAV) and exit\n"
                 "  --help                    show this text\n";
}

int failure (const juce::String& message)
{
    std::cerr << "kestrin-render: " << message << "\n";
    return exitFailure;
}

bool writeAtomically (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (data, size) && temporary.overwriteTargetFileWithTemporary();
}

// Writes the state block of the settings in use, as the app's "Save current state..." does.
int saveState (const Kestrin::RenderSettings& settings, const juce::File& file)
{
    KestrinAudioProcessor processor;
    Kestrin::applySettings (processor, settings);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    if (! writeAtomically (file, block.getData(), block.getSize()))
        return failure (file.getFullPathName() + ": cannot be written");

    return 0;
}

int writeDemoClip (const juce::File& file)
{
    constexpr double demoSampleRate = 48000.0;
    const auto clip = Kestrin::makeDemoClip (demoSampleRate);
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    juce::WavAudioFormat wav;
    auto stream = temporary.getFile().createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream == nullptr ? nullptr : wav.createWriterFor (stream.get(), demoSampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return failure (file.getFullPathName() + ": cannot be written");

    stream.release(); // the writer owns it now
    const bool written = writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
    writer.reset();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return failure (file.getFullPathName() + ": cannot be written");

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrinAudioProcessor layoutSource; // parameter ranges for parsing and help

    juce::StringArray positional;
    Kestrin::RenderSettings settings;
    juce::File saveStateFile;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (juce::CharPointer_UTF8 (argv[i]));

        if (argument == "--help" || argument == "-h")
        {
            printHelp (layoutSource);
            return 0;
        }

        if (argument == "--write-demo-clip")
        {
            if (i + 1 >= argc)
                return usageError ("--write-demo-clip needs a file name");

            return writeDemoClip (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]));
        }

        if (argument == "--state" || argument == "--save-state")
        {
            if (i + 1 >= argc)
                return usageError (argument + " needs a file name");

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);

            if (argument == "--save-state")
            {
                saveStateFile = file;
                continue;
            }

            if (! file.existsAsFile() || ! file.loadFileAsData (settings.state))
                return failure (file.getFullPathName() + ": cannot read the state file");

            if (! layoutSource.restoreState (settings.state.getData(), (int) settings.state.getSize()))
                return failure (file.getFullPathName() + ": not a Kestrin state");

            continue;
        }

        if (argument.startsWith ("--"))
        {
            const auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
            const auto& options = Kestrin::getParameterOptions();
            const auto match = std::find_if (options.begin(), options.end(),
                                             [&name] (const auto& o) { return name == o.option; });

            if (match == options.end())
                return usageError ("unknown option '" + argument + "'");

            juce::String text;

            if (argument.containsChar ('='))
                text = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < argc)
                text = juce::CharPointer_UTF8 (argv[++i]);
            else
                return usageError (argument + " needs a value");

            auto* parameter = layoutSource.apvts.getParameter (match->parameterID);
            const auto parsed = Kestrin::parseParameterValue (*parameter, text);

            if (! parsed.plainValue)
                return usageError ("--" + name + ": " + parsed.error);

            settings.parameterValues.push_back ({ match->parameterID, *parsed.plainValue });
            continue;
        }

        positional.add (argument);
    }

    if (saveStateFile != juce::File())
    {
        if (const auto result = saveState (settings, saveStateFile); result != 0 || positional.isEmpty())
            return result;
    }

    if (positional.size() != 2)
        return usageError ("expected INPUT and OUTPUT");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (positional[0]);
    const auto output = cwd.getChildFile (positional[1]);

    if (input == output)
        return usageError ("OUTPUT must not be the INPUT file");

    const auto outcome = Kestrin::renderFile (input, output, settings);

    if (! outcome.succeeded)
    {
        std::cerr << "kestrin-render: " << outcome.error << "\n";
        return exitFailure;
    }

    return 0;
}
