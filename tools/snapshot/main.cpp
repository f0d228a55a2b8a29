#include "WholeFile.h"
#include "NumberText.h"
#include "ParameterOptions.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

juce::String helpText (KestrinAudioProcessor& processor)
{
    juce::String text;
    text << "Usage: kestrin-snapshot OUTPUT.png [options]\n"
         << "Draws the Kestrin editor offscreen, as it looks with the given settings, into a PNG file.\n\n"
         << "Options:\n"
         << "  --levels IN_L IN_R OUT_L OUT_R   meter peaks as linear gain, 1 = full scale (default: all 0)\n"
         << "  --scale N                        pixels per point, 1 to 4 (default 1)\n"
         << "  -h, --help                       this text\n\n"
         << "Settings (the same spelling as kestrin-render):\n";

    for (const auto& option : Kestrin::getParameterOptions())
    {
        const auto& parameter = Kestrin::parameterFor (option, processor.apvts);
        text << "  --" << juce::String (option.option).paddedRight (' ', 16) << Kestrin::describeRange (parameter)
             << ", default " << Kestrin::describeDefault (parameter) << "\n";
    }

    return text;
}

struct SnapshotRequest
{
    juce::File output;
    std::vector<Kestrin::ParameterValue> parameterValues;
    std::array<float, 4> levels {};
    float scale = 1.0f;
    bool help = false;
};

// Parses the command line into a request, or returns the reason it cannot.
juce::String parse (const juce::StringArray& arguments, KestrinAudioProcessor& processor, SnapshotRequest& request)
{
    const auto number = [] (const juce::String& text) { return Kestrin::parseFiniteNumber (text); };
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto valuesLeft = arguments.size() - i - 1;

        if (argument == "-h" || argument == "--help")
        {
            request.help = true;
            return {};
        }

        if (argument == "--levels")
        {
            if (valuesLeft < 4)
                return "--levels needs four values: IN_L IN_R OUT_L OUT_R";

            for (auto& level : request.levels)
            {
                const auto value = number (arguments[++i]);

                if (! value || *value < 0.0 || *value > 16.0)
                    return "--levels: '" + arguments[i] + "' is not a level from 0 to 16";

                level = (float) *value;
            }
        }
        else if (argument == "--scale")
        {
            const auto value = valuesLeft > 0 ? number (arguments[++i]) : std::nullopt;

            if (! value || *value < 1.0 || *value > 4.0)
                return "--scale needs a number from 1 to 4";

            request.scale = (float) *value;
        }
        else if (argument.startsWith ("--"))
        {
            const auto* option = Kestrin::findParameterOption (argument.substring (2));

            if (option == nullptr)
                return "unknown option '" + argument + "'";

            if (valuesLeft < 1)
                return argument + " needs a value";

            const auto parsed = Kestrin::parseParameterValue (Kestrin::parameterFor (*option, processor.apvts), arguments[++i]);

            if (! parsed.plainValue)
                return argument + ": " + parsed.error;

            request.parameterValues.push_back ({ option->parameterID, *parsed.plainValue });
        }
        else
        {
            positional.add (argument);
        }
    }

    if (positional.size() != 1)
        return positional.isEmpty() ? "expected OUTPUT.png" : "expected one OUTPUT.png, got " + juce::String (positional.size()) + " files";

    request.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);

    if (! request.output.hasFileExtension ("png"))
        return positional[0] + ": the output must be a .png file";

    return {};
}

juce::Image renderEditor (KestrinAudioProcessor& processor, const SnapshotRequest& request)
{
    auto& engine = processor.engine;
    engine.inputLevelLeft = request.levels[0];
    engine.inputLevelRight = request.levels[1];
    engine.outputLevelLeft = request.levels[2];
    engine.outputLevelRight = request.levels[3];

    KestrinAudioProcessorEditor editor (processor);
    // One tick of the editor's timer feeds the meters, as it would in the running app.
    editor.timerCallback();
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, request.scale);
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrinAudioProcessor processor;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    SnapshotRequest request;

    if (const auto error = parse (arguments, processor, request); error.isNotEmpty())
    {
        std::cerr << "kestrin-snapshot: " << error << "\nTry 'kestrin-snapshot --help'.\n";
        return exitUsage;
    }

    if (request.help)
    {
        std::cout << helpText (processor);
        return exitOk;
    }

    for (const auto& value : request.parameterValues)
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (value.parameterID)))
            Kestrin::setPlainValue (*parameter, value.plainValue);

    const auto image = renderEditor (processor, request);

    if (! Kestrin::writePngFile (image, request.output))
    {
        std::cerr << "kestrin-snapshot: " << request.output.getFullPathName() << ": cannot be written\n";
        return exitFailure;
    }

    return exitOk;
}
