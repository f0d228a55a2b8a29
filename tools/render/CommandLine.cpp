/*
 * Parses the render tool's command line into a RenderRequest. Parser takes arguments one at a time
 * from ArgumentReader, looks each option up in the same CommandHelp that prints --help, records it
 * in GivenOptions and stores its effect, keeping positional arguments for later. run then checks
 * the request's shape (listing alone, one input and output, several inputs with a folder, or
 * standalone writes), turning positionals into files relative to the working directory. The first
 * error stops reading and is returned with the request. renderCommandHelp builds that option table
 * for parsing, help, man page and completion alike.
 */
#include "CommandLine.h"

#include "ArgumentReader.h"
#include "BatchRunner.h"
#include "SettingOptions.h"
#include "files/TemporaryFiles.h"

#include <sys/stat.h>

namespace Kestrin
{
namespace
{
std::optional<int> parseJobs (const juce::String& name, const juce::String& value, juce::String& error)
{
    // Only digits pass, so signs, spaces and decimals are refused before any conversion; "-j 0"
    // passes this and is refused below as under the minimum.
    if (value.isEmpty() || ! value.containsOnly ("0123456789"))
    {
        error = name + ": '" + value + "' is not a whole number of jobs";
        return std::nullopt;
    }

    // Past nine digits the number is above the maximum whatever it is.
    const auto jobs = value.length() > 9 ? maxJobs + 1 : value.getIntValue();

    if (jobs < 1)
        error = name + ": " + value + " is below the minimum 1 job";
    else if (jobs > maxJobs)
        error = name + ": " + value + " is above the maximum " + juce::String (maxJobs) + " jobs";
    else
        return jobs;

    return std::nullopt;
}

class Parser
{
public:
    Parser (const juce::StringArray& arguments, juce::AudioProcessorValueTreeState& parametersToRead)
        : reader (arguments), parameters (parametersToRead), help (renderCommandHelp (parametersToRead))
    {
    }

    ParsedCommandLine run()
    {
        // Reading stops at the first error, so later arguments are never looked at and only one
        // error is reported.
        while (! reader.atEnd() && error.isEmpty())
            if (const auto argument = reader.next())
                take (*argument);

        // Help and version skip the shape checks, so "--help" alone is not refused for lacking
        // INPUT and OUTPUT.
        if (error.isNotEmpty() || request.help || request.version)
            return { std::move (request), error };

        if (request.listPresets)
            checkListingAlone();
        else
            checkShape();

        return { std::move (request), error };
    }

private:
    void take (const ArgumentReader::Argument& argument)
    {
        if (! argument.isOption())
        {
            positional.add (argument.text);
            return;
        }

        const auto& name = argument.name;

        // Looked up by the name as typed, so "-o" and "--output-dir" find the same option and
        // count as the same when given twice.
        const auto* option = help.find (name);

        // A repeated value option is refused here, before its value is read.
        if (option != nullptr)
            if (error = given.add (*option, name); error.isNotEmpty())
                return;

        if (option != nullptr && option->takesValue())
        {
            if (const auto value = reader.valueOf (argument))
                takeValue (name, *value);
            else
                error = name + " needs a value";

            return;
        }

        if (option == nullptr)
            error = "unknown option '" + argument.text + "'";
        else if (name == "--help" || name == "-h")
            request.help = true;
        else if (name == "--version")
            request.version = true;
        else if (name == "--list-presets")
            request.listPresets = true;
        else if (name == "--quiet" || name == "-q")
            request.quiet = true;
        else if (name == "--force" || name == "-f")
            request.force = true;
        else if (name == "--no-latency-compensation")
            request.settings.compensateLatency = false;

        // A flag written with an inline value, such as "--quiet=yes", is refused; an unknown
        // option already has its error and keeps it.
        if (error.isEmpty() && argument.inlineValue)
            error = name + " takes no value";
    }

    void takeValue (const juce::String& name, const juce::String& value)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        // Setting options are handled by the shared setting code, which may also set the state
        // file.
        if (isSettingOption (name))
            error = takeSettingOption (name, value, parameters, request.settings, request.stateFile);
        else if (name == "--save-state")
            request.saveStateFile = cwd.getChildFile (value);
        else if (name == "--write-demo-clip")
        {
            request.demoClipFile = cwd.getChildFile (value);

            // The extension is checked now unless the path is an existing folder, device or pipe;
            // such paths are left for the output rules.
            if (! isSomethingElseThanAFile (request.demoClipFile)
                && ! isWritableExtension (request.demoClipFile.getFileExtension()))
                error = name + ": '" + value + "': " + unknownFormat (request.demoClipFile);
        }
        else if (name == "--plot" || name == "--plot-characters")
        {
            // Both plot options share the same check; the reference picks which file is set.
            auto& file = name == "--plot" ? request.plotFile : request.characterPlotFile;
            file = cwd.getChildFile (value);

            if (! file.hasFileExtension ("png"))
                error = name + ": '" + value + "' must be a .png file";
        }
        else if (name == "-o" || name == "--output-dir")
            request.outputFolder = cwd.getChildFile (value);
        else if (name == "-j" || name == "--jobs")
        {
            if (const auto jobs = parseJobs (name, value, error))
                request.jobs = *jobs;
        }
        else if (name == "--bits")
        {
            if (const auto format = parseSampleFormat (value))
                request.settings.sampleFormat = *format;
            else
                error = "--bits: '" + value + "' is not one of 16, 24, 32f";
        }
    }

    // Listing is all that is done; anything else asked alongside it would silently not happen.
    void checkListingAlone()
    {
        // Only --quiet may go with --list-presets; all leftover positionals are named, but only
        // the first other option.
        if (! positional.isEmpty())
            error = "--list-presets only lists the presets; leave out " + positional.joinIntoString (" ");
        else if (const auto others = given.allBut ({ "--list-presets", "-q", "--quiet" }); ! others.isEmpty())
            error = "--list-presets only lists the presets; leave out " + others[0];
    }

    // An existing folder, device or pipe, which the output rules refuse for what it is: a name
    // such as "/dev/null" or "out" has no extension, but that is not what is wrong with it.
    static bool isSomethingElseThanAFile (const juce::File& file)
    {
        struct stat info
        {
        };
        // stat follows links; the result is true only for a path that exists and is not a regular
        // file, so a missing path gives false.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode);
    }

    static juce::String unknownFormat (const juce::File& file)
    {
        return "unknown output format '" + file.getFileExtension() + "' (use " + writableExtensionsText() + ")";
    }

    void checkShape()
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        // These outputs need no input, so a command may consist of them alone.
        const bool standaloneJob = request.saveStateFile != juce::File() || request.demoClipFile != juce::File()
                                   || request.characterPlotFile != juce::File();

        // With a folder every positional is an input, each output name is checked for its sample
        // format, and no single OUTPUT is taken.
        if (request.outputFolder != juce::File())
        {
            if (positional.isEmpty())
                error = "-o needs at least one INPUT";
            else if (request.plotFile != juce::File())
                error = "--plot draws one file; leave out -o";

            for (const auto& name : positional)
            {
                request.inputs.add (cwd.getChildFile (name));
                checkSampleFormat (batchOutputFor (request.inputs.getLast(), request.outputFolder));
            }

            return;
        }

        if (positional.isEmpty() && standaloneJob)
        {
            if (request.plotFile != juce::File())
                error = "--plot draws a render: give INPUT and OUTPUT";

            return;
        }

        // Three or more positionals point the user to -o; one or none ask for both names.
        if (positional.size() != 2)
        {
            error = positional.size() > 2 ? "several inputs need an output folder: -o DIR" : "expected INPUT and OUTPUT";
            return;
        }

        request.inputs.add (cwd.getChildFile (positional[0]));
        request.output = cwd.getChildFile (positional[1]);

        // An existing non-regular output is left for the output rules, as with the demo clip
        // above.
        if (isSomethingElseThanAFile (request.output))
            return;

        if (! isWritableExtension (request.output.getFileExtension()))
            error = positional[1] + ": " + unknownFormat (request.output);
        else
            checkSampleFormat (request.output);
    }

    void checkSampleFormat (const juce::File& output)
    {
        // An earlier error is kept, so with several inputs only the first problem found is
        // reported.
        if (const auto problem = sampleFormatProblem (output.getFileExtension(), request.settings.sampleFormat);
            problem.isNotEmpty() && error.isEmpty())
            error = output.getFileName() + ": " + problem;
    }

    ArgumentReader reader;
    juce::AudioProcessorValueTreeState& parameters;
    // Built once from the parameters so the setting options can be looked up by their spellings.
    const CommandHelp help;
    RenderRequest request;
    juce::StringArray positional;
    GivenOptions given;
    juce::String error;
};
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, juce::AudioProcessorValueTreeState& parameters)
{
    return Parser (arguments, parameters).run();
}

CommandHelp renderCommandHelp (juce::AudioProcessorValueTreeState& parameters)
{
    CommandHelp help;
    help.program = "kestrin-render";
    help.summary = "run audio files through the Kestrin saturation plug-in";
    help.usage = { "[options] INPUT OUTPUT", "[options] INPUT... -o DIR" };
    help.description = "Runs audio files through Kestrin exactly as a host plays them. Reads WAV, AIFF, FLAC and Ogg "
                       "Vorbis (mono or stereo); writes WAV, AIFF or FLAC, chosen by the output's extension. The "
                       "output lines up sample for sample with the input and has its length.";

    // The sound settings come first in every generated text, ahead of the file options.
    help.sections.push_back (settingOptionsHelp ("Sound", parameters));

    const auto none = ValueCompletion::nothing;
    help.sections.push_back (
        { "Files",
          {
              { { "-o", "--output-dir" },
                "DIR",
                "render every INPUT into DIR (created if it does not exist), named after the input (Ogg Vorbis inputs become .wav)",
                ValueCompletion::folder },
              { { "--bits" },
                "16|24|32f",
                "sample format of the output (default: 16 or 24 as the input has it, 8-bit input giving 16; float or 32-bit input "
                "gives 32f in WAV, 24 in AIFF and FLAC; 32f is WAV only)",
                ValueCompletion::choices,
                { "16", "24", "32f" } },
              { { "--no-latency-compensation" }, {}, "keep the plug-in's latency, as a host's raw output has it" },
              { { "-f", "--force" },
                {},
                "replace outputs that already exist (never an input, a folder, a link or anything but a regular file)" },
              { { "-j", "--jobs" },
                "N",
                "files rendered at once, 1 to " + juce::String (maxJobs) + " (default: one per core)",
                none },
              { { "--plot" }, "FILE.png", "draw input and output waveforms and the output spectrum", ValueCompletion::pngFile },
              { { "--plot-characters" },
                "FILE.png",
                "draw every character's transfer curve and harmonics at these settings (drive 60 % unless --drive or --state)",
                ValueCompletion::pngFile },
              { { "--list-presets" }, {}, "every factory preset with what it is for, and the user presets" },
              { { "--save-state" },
                "FILE",
                "write the state of these settings (alone, or with a render)",
                ValueCompletion::file },
              { { "--write-demo-clip" },
                "FILE",
                "write the 8 s demo clip (48 kHz stereo, 24-bit WAV, AIFF or FLAC by the extension)",
                ValueCompletion::file },
              { { "-q", "--quiet" }, {}, "no progress bar and no summary" },
              { { "-h", "--help" }, {}, "show this text" },
              { { "--version" }, {}, "show the version" },
          } });

    help.afterOptions = "Every file is written whole to a hidden temporary file beside it, then renamed into place; "
                        "nothing is written until the whole command has been checked.";
    help.exitStatus = { "0 done", "1 a file failed (the others are still rendered), or standard output could not be written",
                        "2 usage error" };
    // The signal exit statuses arrive as one text and are added one line each.
    help.exitStatus.addTokens (TemporaryFiles::signalExitStatusText(), "\n", "");
    return help;
}

juce::String helpText (juce::AudioProcessorValueTreeState& parameters)
{
    return formatHelp (renderCommandHelp (parameters));
}
} // namespace Kestrin
