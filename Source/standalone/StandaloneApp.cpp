// The app: its command line, answered before anything of the framework starts, and the
// application that opens the main window.
#include "MainWindow.h"
#include "StandaloneSettings.h"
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
    return juce::String ("Usage: Kestrin [--help | --version]\n"
                         "\n"
                         "Opens Kestrin, the stereo saturation plug-in, in a window of its own, playing through an audio\n"
                         "device (JACK or ALSA). The Options button in the title bar holds the audio and MIDI settings,\n"
                         "saving and loading a state, and a reset to the defaults.\n"
                         "\n"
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
        return "cannot open the display '" + juce::String (name) + "'; Kestrin needs a graphical desktop. "
               "To process files without one, use kestrin-render.";

    XCloseDisplay (display);
    return {};
}

class KestrinApplication final : public juce::JUCEApplication
{
public:
    KestrinApplication() { settings.setStorageParameters (Kestrin::StandaloneSettings::options()); }

    const juce::String getApplicationName() override { return Kestrin::Product::name; }
    const juce::String getApplicationVersion() override { return Kestrin::Product::version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = std::make_unique<Kestrin::MainWindow> (settings.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->getPluginHolder().savePluginState();

        // Open dialogs close first; then the quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        else
            quit();
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<Kestrin::MainWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KestrinApplication(); }

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (juce::CharPointer_UTF8 (argv[i]));

        if (argument == "--help" || argument == "-h")
        {
            std::cout << helpText();
            return exitOk;
        }

        if (argument == "--version")
        {
            std::cout << Kestrin::Product::name << " " << Kestrin::Product::version << "\n";
            return exitOk;
        }

        std::cerr << "Kestrin: " << (argument.startsWithChar ('-') ? "unknown option '" : "unexpected argument '")
                  << argument << "'\nTry 'Kestrin --help'.\n";
        return exitUsage;
    }

    if (const auto problem = displayProblem(); problem.isNotEmpty())
    {
        std::cerr << "Kestrin: " << problem << "\n";
        return exitFailure;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
