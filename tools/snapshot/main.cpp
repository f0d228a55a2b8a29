/*
 * Runs kestrin-snapshot, which draws the plugin's editor, or with --app the app's whole window
 * with an audio file open, into a PNG file. parse walks the arguments with an ArgumentReader,
 * checks each option that the help lists through GivenOptions and hands it to takeOption, which
 * fills a SnapshotRequest. run then reads any state file, registers the inputs and claims the
 * output before drawing, and draws either offscreen through renderEditor or in a real window
 * through renderApp, which runs the message loop on an X display. Meter levels from --levels are
 * written straight into the engine and shown after one tick of the editor's timer.
 */
#include "ArgumentReader.h"
#include "plugin/NumberText.h"
#include "plugin/PanelScale.h"
#include "files/OutputFiles.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "CommandLineTool.h"
#include "SettingOptions.h"
#include "files/StandardOutput.h"
#include "files/TemporaryFiles.h"
#include "standalone/MainWindow.h"

#include <X11/Xlib.h>

#include <iostream>

namespace juce
{
// The framework's own step of its message loop on Linux.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// Used in the help for --scale; parse's own error gives the bounds as numbers.
const juce::String panelScaleRangeText = "0.75 to 2, that is 75 % to 200 % as in its size menu";

// The same help is used for --help, for the generated manual page and completion script, and by
// parse to check the options it finds.
Kestrin::CommandHelp snapshotCommandHelp (KestrinAudioProcessor& processor)
{
    using Kestrin::ValueCompletion;
    Kestrin::CommandHelp help;
    help.program = "kestrin-snapshot";
    help.summary = "draw the Kestrin panel into a PNG file";
    help.usage = { "OUTPUT.png [options]" };
    help.description = "Draws the Kestrin editor offscreen, as it looks with the given settings, into a PNG file; with "
                       "--app, the whole app window with an audio file open.";
    help.sections.push_back (
        { "Options",
          {
              { { "--app" },
                "AUDIOFILE",
                "draw the app's whole window with this file open, a part of it chosen to loop and the "
                "play position inside it, instead of the panel alone (needs an X display)",
                ValueCompletion::file },
              { { "--levels" }, "IN_L IN_R OUT_L OUT_R", "meter peaks as linear gain, 1 = full scale (default: all 0)" },
              { { "--scale" }, "N", "size of the panel, " + panelScaleRangeText + " (default 1)" },
              { { "-f", "--force" },
                {},
                "replace an existing OUTPUT.png (never an input, a folder, a link or anything but a regular file)" },
              { { "-h", "--help" }, {}, "show this text" },
              { { "--version" }, {}, "show the version" },
          } });
    help.sections.push_back (Kestrin::settingOptionsHelp ("Settings (the same options as kestrin-render)", processor.apvts));
    help.exitStatus = { "0 done", "1 the picture or the state file failed, or standard output could not be written",
                        "2 usage error" };
    // The exit statuses for signals come from TemporaryFiles, one line each.
    help.exitStatus.addTokens (Kestrin::TemporaryFiles::signalExitStatusText(), "\n", "");
    return help;
}

struct SnapshotRequest
{
    juce::File output, stateFile, appFile;
    Kestrin::RenderSettings settings;
    // The levels are in the order IN_L, IN_R, OUT_L, OUT_R and start at 0; scale starts at 1.
    std::array<float, 4> levels {};
    float scale = 1.0f;
    bool force = false, help = false, version = false;
};

juce::String takeOption (const Kestrin::ArgumentReader::Argument& argument, Kestrin::ArgumentReader& reader,
                         KestrinAudioProcessor& processor, SnapshotRequest& request)
{
    const auto number = [] (const juce::String& text) { return Kestrin::parseFiniteNumber (text); };
    const auto& name = argument.name;

    if (name == "--levels")
    {
        // --levels cannot take an "=" value; its four values are the next four arguments, and
        // fewer than four give nullopt.
        const auto values = argument.inlineValue ? std::nullopt : reader.valuesOf (4);

        if (! values)
            return "--levels needs four values: IN_L IN_R OUT_L OUT_R";

        for (int i = 0; i < 4; ++i)
        {
            const auto value = number ((*values)[i]);

            // Each level must be a finite number from 0 to 16 of linear gain; the first bad one
            // ends parsing, with the earlier ones already stored.
            if (! value || *value < 0.0 || *value > 16.0)
                return "--levels: '" + (*values)[i] + "' is not a level from 0 to 16";

            request.levels[(size_t) i] = (float) *value;
        }

        return {};
    }

    // These options all need a value, given inline or as the next argument.
    if (name == "--scale" || name == "--app" || Kestrin::isSettingOption (name))
    {
        const auto value = reader.valueOf (argument);

        if (! value)
            return name + " needs a value";

        if (name == "--app")
        {
            request.appFile = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
            return {};
        }

        // Setting options go to takeSettingOption, which records a --state path in
        // request.stateFile.
        if (name != "--scale")
            return Kestrin::takeSettingOption (name, *value, processor.apvts, request.settings, request.stateFile);

        const auto scale = number (*value);

        // The bounds come from PanelScale, so they stay the ones the panel itself accepts.
        if (! scale || *scale < Kestrin::PanelScale::smallest || *scale > Kestrin::PanelScale::largest)
            return "--scale needs a number from 0.75 to 2";

        request.scale = (float) *scale;
        return {};
    }

    if (name == "--force" || name == "-f")
        request.force = true;
    else if (name == "--help" || name == "-h")
        request.help = true;
    else if (name == "--version")
        request.version = true;
    else
        return "unknown option '" + argument.text + "'";

    // A flag given a value is still set, but the error ends parsing: "--force=yes" gives "--force
    // takes no value".
    return argument.inlineValue ? name + " takes no value" : juce::String();
}

// Parses the command line into a request, or returns the reason it cannot.
juce::String parse (const juce::StringArray& arguments, KestrinAudioProcessor& processor, SnapshotRequest& request)
{
    const auto help = snapshotCommandHelp (processor);
    Kestrin::ArgumentReader reader (arguments);
    Kestrin::GivenOptions given;
    juce::StringArray positional;
    // afterLevels is true only for the argument that follows an option named --levels.
    bool afterLevels = false;

    while (! reader.atEnd())
    {
        const auto argument = reader.next();

        // An argument the reader yields as empty is skipped.
        if (! argument)
            continue;

        if (! argument->isOption())
        {
            // A number straight after the four levels is a fifth level, not a second picture.
            if (afterLevels && Kestrin::parseFiniteNumber (argument->text))
                return "--levels takes four values (IN_L IN_R OUT_L OUT_R); '" + argument->text + "' is one too many";

            positional.add (argument->text);
            afterLevels = false;
            continue;
        }

        afterLevels = argument->name == "--levels";

        // Options the help lists are recorded in GivenOptions, and any error it reports ends
        // parsing; others reach takeOption, which rejects unknown ones.
        if (const auto* option = help.find (argument->name))
            if (const auto error = given.add (*option, argument->name); error.isNotEmpty())
                return error;

        if (const auto error = takeOption (*argument, reader, processor, request); error.isNotEmpty())
            return error;

        // --help or --version stops parsing at once, so later arguments are not checked.
        if (request.help || request.version)
            return {};
    }

    // Exactly one positional argument, the output, is accepted.
    if (positional.size() != 1)
        return positional.isEmpty()
                   ? "expected OUTPUT.png"
                   : "expected one OUTPUT.png, got " + juce::String (positional.size()) + ": " + positional.joinIntoString (" ");

    request.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);

    if (! request.output.hasFileExtension ("png"))
        return positional[0] + ": the output must be a .png file";

    return {};
}

juce::Image renderEditor (KestrinAudioProcessor& processor, const SnapshotRequest& request)
{
    // The levels are set on the engine before the editor is made, so the first timer tick reads
    // them.
    auto& engine = processor.engine;
    engine.inputLevelLeft = request.levels[0];
    engine.inputLevelRight = request.levels[1];
    engine.outputLevelLeft = request.levels[2];
    engine.outputLevelRight = request.levels[3];

    KestrinAudioProcessorEditor editor (processor);
    // The panel scales itself, as on screen: never the user's size, nor a size from the state.
    editor.setPanelScale (request.scale);
    // One tick of the editor's timer feeds the meters, as it would in the running app.
    editor.timerCallback();
    // Scale 1.0 here because the panel scale has already set the editor's size.
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// The app's window as it opens with the file, playing from inside a loop region; or why it cannot be drawn.
juce::String renderApp (const SnapshotRequest& request, juce::Image& image)
{
    // Dispatches messages while busy() holds and the time allowed has not passed, sleeping 1 ms
    // whenever no message is pending.
    const auto runMessagesWhile = [] (const std::function<bool()>& busy, int milliseconds)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
             busy() && juce::Time::getMillisecondCounter() < end;)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    };

    // Without a primary display no window can be made, so the tool stops with a hint instead.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "--app needs an X display (DISPLAY is not set or cannot be opened); run it under xvfb-run";

    // A display without a window manager (Xvfb) refuses a property or two of a new window; the
    // window is drawn offscreen all the same.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // An empty property set, so the window starts from nothing of the user's.
    juce::PropertySet settings; // nothing of the user's
    Kestrin::MainWindow window (&settings);
    auto& processor = *dynamic_cast<KestrinAudioProcessor*> (window.getPluginHolder().processor.get());
    // The settings are applied before the file opens, so the window shows them from the start.
    Kestrin::applySettings (processor, request.settings);

    window.openFile (request.appFile);
    // Opening is waited for, for up to 60 seconds; if it has not finished by then, the check below
    // decides.
    runMessagesWhile ([&] { return window.isOpening(); }, 60000);

    // No audio after opening means it failed, and the strip's message says why.
    if (window.getPlayer().getAudio() == nullptr)
        return window.getStrip()->getMessage();

    auto* editor = dynamic_cast<KestrinAudioProcessorEditor*> (window.getEditor());

    if (editor == nullptr)
        return "the app has no panel";

    editor->setPanelScale (request.scale);
    auto& engine = processor.engine;
    engine.inputLevelLeft = request.levels[0];
    engine.inputLevelRight = request.levels[1];
    engine.outputLevelLeft = request.levels[2];
    engine.outputLevelRight = request.levels[3];
    editor->timerCallback();

    auto& player = window.getPlayer();
    const auto length = player.getAudio()->getLength();
    // The loop runs from 30 % to 45 % of the length and playback starts at 37 %: for a length of
    // 1000 that is 300 to 450, with the play position at 370.
    player.setLoopRegion ({ length * 3 / 10, length * 9 / 20 });
    player.setLooping (true);
    player.seek (length * 37 / 100);
    // 200 ms of messages, so the strip's timer shows the loop region and play position.
    runMessagesWhile ([] { return true; }, 200); // the strip's timer shows them

    image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    return {};
}
int run (const juce::StringArray& arguments)
{
    // One processor serves the help, the parser and the state check, and in panel mode it is also
    // the one drawn.
    KestrinAudioProcessor processor;

    // Build steps ask for the manual page and the completion script, made from the same options as --help.
    if (juce::String generated, problem;
        Kestrin::printGeneratedHelp (arguments, snapshotCommandHelp (processor), Kestrin::Product::version, generated, problem))
    {
        if (problem.isNotEmpty())
        {
            std::cerr << "kestrin-snapshot: " << problem << "\n";
            return exitUsage;
        }

        Kestrin::StandardOutput::print (generated);
        return exitOk;
    }

    SnapshotRequest request;

    // Parse errors exit with 2, and help and version are answered only after parsing succeeds.
    if (const auto error = parse (arguments, processor, request); error.isNotEmpty())
    {
        std::cerr << "kestrin-snapshot: " << error << "\nTry 'kestrin-snapshot --help'.\n";
        return exitUsage;
    }

    if (request.help)
    {
        Kestrin::StandardOutput::print (Kestrin::formatHelp (snapshotCommandHelp (processor)));
        return exitOk;
    }

    if (request.version)
    {
        Kestrin::StandardOutput::print ("kestrin-snapshot " + juce::String (Kestrin::Product::version) + "\n");
        return exitOk;
    }

    const auto fail = [] (const juce::String& problem)
    {
        std::cerr << "kestrin-snapshot: " << problem << "\n";
        return exitFailure;
    };

    // Everything is checked before anything is written.
    Kestrin::OutputRules rules (request.force);

    // The state is read before the output is claimed, and the state file and audio file are
    // registered as inputs so the output cannot be one of them.
    if (request.stateFile != juce::File())
    {
        juce::StringArray warnings;

        if (const auto problem = Kestrin::loadStateFile (request.stateFile, request.settings, processor, warnings);
            problem.isNotEmpty())
            return fail (problem);

        for (const auto& warning : warnings)
            std::cerr << "kestrin-snapshot: warning: " << warning << "\n";

        rules.addInput (request.stateFile);
    }

    if (request.appFile != juce::File())
        rules.addInput (request.appFile);

    // The output is claimed before drawing, so a refused output fails without drawing anything.
    if (const auto problem = rules.claim (request.output); problem.isNotEmpty())
        return fail (problem);

    juce::Image image;

    // In app mode the settings are applied to the window's own processor inside renderApp;
    // otherwise to the processor made here.
    if (request.appFile != juce::File())
    {
        if (const auto problem = renderApp (request, image); problem.isNotEmpty())
            return fail (problem);
    }
    else
    {
        Kestrin::applySettings (processor, request.settings);
        image = renderEditor (processor, request);
    }

    if (const auto problem = Kestrin::writePngFile (rules, image, request.output); problem.isNotEmpty())
        return fail (problem);

    return exitOk;
}
} // namespace

int main (int argc, char* argv[])
{
    // runCommandLineTool runs the run function above for the "kestrin-snapshot" command.
    return Kestrin::runCommandLineTool ("kestrin-snapshot", argc, argv, run);
}
