#include "CommandLine.h"

namespace Kestrin
{
namespace
{
juce::String valueName (const juce::RangedAudioParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
        return "TYPE";

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "on|off";

    const auto label = parameter.getLabel();
    return label == "%" ? "PCT" : label.toUpperCase();
}

// Options that take a value, besides the parameters.
const juce::StringArray valueOptions { "--state", "--save-state", "--plot", "--plot-characters", "--write-demo-clip",
                                       "--bits", "-o", "--output-dir", "-j", "--jobs" };

class Parser
{
public:
    Parser (const juce::StringArray& args, juce::AudioProcessorValueTreeState& parametersToRead)
        : arguments (args), parameters (parametersToRead)
    {
    }

    ParsedCommandLine run()
    {
        for (index = 0; index < arguments.size() && error.isEmpty(); ++index)
            takeArgument (arguments[index]);

        if (error.isEmpty() && ! request.help)
            checkShape();

        return { std::move (request), error };
    }

private:
    void takeArgument (const juce::String& argument)
    {
        if (onlyFilesFollow || ! argument.startsWithChar ('-') || argument == "-")
        {
            positional.add (argument);
            return;
        }

        if (argument == "--")
        {
            onlyFilesFollow = true;
            return;
        }

        auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = argument.containsChar ('=');

        if (name == "--help" || name == "-h")
            request.help = true;
        else if (name == "--quiet" || name == "-q")
            request.quiet = true;
        else if (name == "--force" || name == "-f")
            request.settings.replaceExisting = true;
        else if (name == "--no-latency-compensation")
            request.settings.compensateLatency = false;
        else if (valueOptions.contains (name) || findParameterOption (name.substring (2)) != nullptr)
        {
            juce::String value;

            if (hasInlineValue)
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (index + 1 < arguments.size())
                value = arguments[++index];
            else
            {
                error = name + " needs a value";
                return;
            }

            takeValue (name, value);
        }
        else
            error = "unknown option '" + argument + "'";

        if (error.isEmpty() && hasInlineValue && ! valueOptions.contains (name) && findParameterOption (name.substring (2)) == nullptr)
            error = name + " takes no value";
    }

    void takeValue (const juce::String& name, const juce::String& value)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (name == "--state")
            request.stateFile = cwd.getChildFile (value);
        else if (name == "--save-state")
            request.saveStateFile = cwd.getChildFile (value);
        else if (name == "--write-demo-clip")
            request.demoClipFile = cwd.getChildFile (value);
        else if (name == "--plot" || name == "--plot-characters")
        {
            auto& file = name == "--plot" ? request.plotFile : request.characterPlotFile;
            file = cwd.getChildFile (value);

            if (! file.hasFileExtension ("png"))
                error = name + ": '" + value + "' must be a .png file";
        }
        else if (name == "-o" || name == "--output-dir")
            request.outputFolder = cwd.getChildFile (value);
        else if (name == "-j" || name == "--jobs")
        {
            request.jobs = value.containsOnly ("0123456789") && value.length() <= 4 ? value.getIntValue() : 0;

            if (request.jobs < 1)
                error = name + ": '" + value + "' is not a number of jobs from 1 up";
        }
        else if (name == "--bits")
        {
            if (const auto format = parseSampleFormat (value))
                request.settings.sampleFormat = *format;
            else
                error = "--bits: '" + value + "' is not one of 16, 24, 32f";
        }
        else
        {
            const auto* option = findParameterOption (name.substring (2));
            const auto parsed = parseParameterValue (parameterFor (*option, parameters), value);

            if (parsed.plainValue)
                request.settings.parameterValues.push_back ({ option->parameterID, *parsed.plainValue });
            else
                error = name + ": " + parsed.error;
        }
    }

    void checkShape()
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const bool standaloneJob = request.saveStateFile != juce::File() || request.demoClipFile != juce::File()
                                   || request.characterPlotFile != juce::File();

        if (request.outputFolder != juce::File())
        {
            if (positional.isEmpty())
                error = "-o needs at least one INPUT";
            else if (request.plotFile != juce::File())
                error = "--plot draws one file; leave out -o";

            for (const auto& name : positional)
                request.inputs.add (cwd.getChildFile (name));

            return;
        }

        if (positional.isEmpty() && standaloneJob)
        {
            if (request.plotFile != juce::File())
                error = "--plot draws a render: give INPUT and OUTPUT";

            return;
        }

        if (positional.size() != 2)
        {
            error = positional.size() > 2 ? "several inputs need an output folder: -o DIR"
                                          : "expected INPUT and OUTPUT";
            return;
        }

        request.inputs.add (cwd.getChildFile (positional[0]));
        request.output = cwd.getChildFile (positional[1]);

        if (! isWritableExtension (request.output.getFileExtension()))
            error = positional[1] + ": unknown output format '" + request.output.getFileExtension()
                    + "' (use " + writableExtensionsText() + ")";
    }

    const juce::StringArray& arguments;
    juce::AudioProcessorValueTreeState& parameters;
    RenderRequest request;
    juce::StringArray positional;
    juce::String error;
    int index = 0;
    bool onlyFilesFollow = false;
};
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, juce::AudioProcessorValueTreeState& parameters)
{
    return Parser (arguments, parameters).run();
}

juce::String helpText (juce::AudioProcessorValueTreeState& parameters)
{
    juce::String text;
    text << "Usage: kestrin-render [options] INPUT OUTPUT\n"
            "       kestrin-render [options] INPUT... -o DIR\n\n"
            "Runs audio files through Kestrin exactly as a host plays them. Reads WAV, AIFF, FLAC\n"
            "and Ogg Vorbis (mono or stereo); writes WAV, AIFF or FLAC, chosen by the output's\n"
            "extension. The output lines up sample for sample with the input and has its length.\n\n"
            "Sound:\n";

    for (const auto& option : getParameterOptions())
    {
        const auto& parameter = parameterFor (option, parameters);
        text << ("  --" + juce::String (option.option) + " " + valueName (parameter)).paddedRight (' ', 32)
             << parameter.getName (64) << ": " << describeRange (parameter) << " (default "
             << describeDefault (parameter) << ")\n";
    }

    text << "  --state FILE                  start from a saved state (as the app's \"Save current state...\"\n"
            "                                writes it); the options above override it\n\n"
            "Files:\n"
            "  -o, --output-dir DIR          render every INPUT into DIR, named after the input\n"
            "                                (Ogg Vorbis inputs become .wav)\n"
            "  --bits 16|24|32f              sample format of the output (default: the input's, where\n"
            "                                the format allows it; 32f is WAV only)\n"
            "  --no-latency-compensation     keep the plug-in's latency, as a host's raw output has it\n"
            "  -f, --force                   replace outputs that already exist\n"
            "  -j, --jobs N                  files rendered at once (default: one per core)\n"
            "  --plot FILE.png               draw input and output waveforms and the output spectrum\n"
            "  --plot-characters FILE.png    draw the four characters' transfer curves and harmonics\n"
            "                                at these settings (drive 60 % unless --drive or --state)\n"
            "  --save-state FILE             write the state of these settings (alone, or with a render)\n"
            "  --write-demo-clip FILE        write the 8 s demo clip (48 kHz stereo WAV)\n"
            "  -q, --quiet                   no progress bar and no summary\n"
            "  -h, --help                    show this text\n\n"
            "Exit status: 0 done, 1 a file failed (the others are still rendered), 2 usage error.\n";
    return text;
}
} // namespace Kestrin
