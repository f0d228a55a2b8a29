// The app: its command line, answered before anything of the framework starts, and the
// application that opens the main window.
#include "MainWindow.h"
#include "SettingsFile.h"
#include "StandaloneSettings.h"
#include "files/OutputFiles.h"
#include "files/StandardOutput.h"
#include "files/TemporaryFiles.h"
#include "plugin/ProductInfo.h"

#include <X11/Xlib.h>

#include <iostream>

namespace
{
constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

juce::String helpText()
{
    return juce::String ("Usage: Kestrin [FILE] [--help | --version]\n"
                         "\n"
                         "Opens Kestrin, the stereo saturation plug-in, in a window of its own. Open an audio file\n"
                         "(WAV, AIFF, FLAC or Ogg Vorbis: FILE, the strip's OPEN button, or a file dropped on the\n"
                         "window) to play it through Kestrin, loop a part of it, compare with BYPASS or the A/B\n"
                         "slots, and export it; LIVE INPUT plays the audio input instead. Playing needs an audio\n"
                         "device (JACK or ALSA); opening and exporting do not. The Options button in the title bar\n"
                         "holds the audio and MIDI settings, saving and loading a state, and a reset to the defaults.\n"
                         "\n"
                         "  FILE           an audio file to open\n"
                         "  -h, --help     show this text\n"
                         "  --version      show the version\n"
                         "\n"
                         "Settings: ")
           + Kestrin::StandaloneSettings::file().getFullPathName()
           + " ($XDG_CONFIG_HOME/Kestrin.settings, or ~/.config when that is not set).\n"
             "Without a display, render files with kestrin-render.\n";
}

// Why no window can be opened, or "".
juce::String displayProblem()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return "no display to open a window on (DISPLAY is not set); Kestrin needs a graphical desktop. "
               "To process files without one, use kestrin-render.";

    // A first connection to a display that has just started is sometimes refused; the framework
    // tries twice for the same reason.
    Display* display = nullptr;

    for (int attempt = 0; attempt < 3 && display == nullptr; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (100);

        display = XOpenDisplay (nullptr);
    }

    if (display == nullptr)
        return "cannot open the display '" + juce::String (name)
               + "'; Kestrin needs a graphical desktop. "
                 "To process files without one, use kestrin-render.";

    XCloseDisplay (display);
    return {};
}

class KestrinApplication final : public juce::JUCEApplication
{
public:
    KestrinApplication() = default;

    const juce::String getApplicationName() override { return Kestrin::Product::name; }
    const juce::String getApplicationVersion() override { return Kestrin::Product::version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        paceRepaintsOnVirtualDisplays();
        settings = std::make_unique<Kestrin::SettingsFile> (Kestrin::StandaloneSettings::file());
        window = std::make_unique<Kestrin::MainWindow> (settings.get());
        window->setVisible (true);

        // Said once each, on the terminal and in the window.
        settings->setProblemHandler (
            [this] (const juce::String& problem)
            {
            std::cerr << "Kestrin: " << problem << "\n";

            if (window != nullptr)
                window->showProblem ("Settings", problem);
        });

        if (fileToOpen != juce::File())
            window->openFile (fileToOpen);
    }

    void shutdown() override
    {
        window = nullptr;
        settings->setProblemHandler ([] (const juce::String& problem) { std::cerr << "Kestrin: " << problem << "\n"; });
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->getPluginHolder().savePluginState();

        // Open dialogs close first; then the quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

    // The file named on the command line, if any.
    static inline juce::File fileToOpen;

private:
    // The framework paces a window's repaints by its screen's refresh rate, and runs that clock at
    // 100 Hz, idle or not, where the screen reports none: a virtual display (VNC, Xvfb). There, 30
    // a second is as smooth as such a display shows and keeps an idle app near no load. Before any
    // window: each reads its screen's rate when made.
    static void paceRepaintsOnVirtualDisplays()
    {
        constexpr double virtualDisplayHz = 30.0;
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

        for (auto& display : displays.displays)
            if (! (display.verticalFrequencyHz.value_or (0.0) >= 1.0))
                display.verticalFrequencyHz = virtualDisplayHz;
    }

    std::unique_ptr<Kestrin::SettingsFile> settings;
    std::unique_ptr<Kestrin::MainWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new KestrinApplication();
}

int main (int argc, char* argv[])
{
    // Before any thread starts, so that each inherits the blocked signals. Ctrl-C is the
    // framework's: it quits as the close button does, and an export under way is cancelled.
    Kestrin::TemporaryFiles::removeOnTerminationSignals (Kestrin::TemporaryFiles::Interrupt::leftToTheApp);

    juce::File file;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (juce::CharPointer_UTF8 (argv[i]));
        const bool isOption = ! optionsEnded && argument.startsWithChar ('-') && argument != "-";

        if (isOption && (argument == "--help" || argument == "-h"))
        {
            Kestrin::StandardOutput::print (helpText());
            return Kestrin::StandardOutput::finish ("Kestrin", exitOk);
        }

        if (isOption && argument == "--version")
        {
            Kestrin::StandardOutput::print (juce::String (Kestrin::Product::name) + " " + Kestrin::Product::version + "\n");
            return Kestrin::StandardOutput::finish ("Kestrin", exitOk);
        }

        // "--" ends the options, for a file whose name starts with a dash.
        if (isOption && argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (isOption || file != juce::File())
        {
            std::cerr << "Kestrin: " << (isOption ? "unknown option '" : "unexpected argument '") << argument
                      << "' (one file at most)\nTry 'Kestrin --help'.\n";
            return exitUsage;
        }

        file = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    }

    // What cannot be read at all is said here; what is wrong inside the file, in the window.
    if (file != juce::File())
    {
        if (const auto problem = Kestrin::problemReading (file); problem.isNotEmpty())
        {
            std::cerr << "Kestrin: " << file.getFullPathName() << ": " << problem << "\n";
            return exitFailure;
        }
    }

    if (const auto problem = displayProblem(); problem.isNotEmpty())
    {
        std::cerr << "Kestrin: " << problem << "\n";
        return exitFailure;
    }

    KestrinApplication::fileToOpen = file;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
