/*
 * Reads and describes the options that set the sound. takeSettingOption records one option at a
 * time into RenderSettings and lets only one of --state and --preset be given; a state file is
 * only named there and is read later by loadStateFile. presetListText and settingOptionsHelp turn
 * the preset library and the parameter options into text for listing and for help. The helpers in
 * the anonymous namespace map an option name to its parameter option, and a parameter to the value
 * placeholder its help shows.
 */
#include "SettingOptions.h"

#include "plugin/PluginProcessor.h"
#include "plugin/PresetLibrary.h"
#include "plugin/StateFile.h"

namespace Kestrin
{
namespace
{
// A choice is named after its option ("--type TYPE", "--quality QUALITY").
juce::String valueName (const juce::RangedAudioParameter& parameter, const char* option)
{
    // Choices are tested before bools, and both before the label, so neither kind ever shows its
    // unit label as the placeholder.
    if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
        return juce::String (option).toUpperCase();

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "on|off";

    // For any other parameter the unit label gives the placeholder: "%" becomes PCT and any other
    // label is upper-cased, so "ms" would show as MS.
    const auto label = parameter.getLabel();
    return label == "%" ? "PCT" : label.toUpperCase();
}

const ParameterOption* parameterOptionNamed (const juce::String& name)
{
    // Only names with a leading "--" are looked up, with the dashes dropped: "--drive" looks for
    // "drive", while "-d" or "drive" give nullptr.
    return name.startsWith ("--") ? findParameterOption (name.substring (2)) : nullptr;
}
} // namespace

bool isSettingOption (const juce::String& name)
{
    // --state and --preset are matched by name; every other option must name a parameter option.
    return name == "--state" || name == "--preset" || parameterOptionNamed (name) != nullptr;
}

juce::String takeSettingOption (const juce::String& name, const juce::String& value,
                                juce::AudioProcessorValueTreeState& parameters, RenderSettings& settings, juce::File& stateFile)
{
    const auto bothStarts = "--state and --preset both give the settings to start from; use one";

    // Whichever of --state and --preset comes second is refused, so the order on the command line
    // decides which one gets the error.
    if (name == "--state")
    {
        if (settings.preset)
            return bothStarts;

        // Only the path is kept, resolved against the working directory; the file is not opened
        // here.
        stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        return {};
    }

    if (name == "--preset")
    {
        // A default-constructed File means that no --state has been taken yet.
        if (stateFile != juce::File())
            return bothStarts;

        // The preset is looked up at once, so an unknown name fails while the command line is
        // still being parsed.
        settings.preset = PresetLibrary().find (value);

        return settings.preset
                   ? juce::String()
                   : "--preset: no factory or user preset is named '" + value + "' (see kestrin-render --list-presets)";
    }

    const auto* option = parameterOptionNamed (name);
    jassert (option != nullptr); // isSettingOption said yes
    // The value is checked against the matching parameter; on failure plainValue is empty and
    // error says why.
    const auto parsed = parseParameterValue (parameterFor (*option, parameters), value);

    if (! parsed.plainValue)
        return name + ": " + parsed.error;

    // Values are appended in the order given, so a repeated option adds a second entry rather than
    // replacing the first.
    settings.parameterValues.push_back ({ option->parameterID, *parsed.plainValue });
    return {};
}

juce::String loadStateFile (const juce::File& file, RenderSettings& settings, KestrinAudioProcessor& checker,
                            juce::StringArray& warnings)
{
    // Warnings and data are passed on whether or not the read failed; the caller decides on the
    // returned error.
    auto reading = restoreStateFile (file, checker);
    warnings.addArray (reading.warnings);
    settings.state = std::move (reading.data);
    return reading.error;
}

juce::String presetListText (juce::StringArray& skipped)
{
    const PresetLibrary library;
    const auto listing = library.list();
    juce::String text;
    juce::String category;

    // The first numFactoryPresets entries are factory presets; a heading is written each time the
    // category changes, with a blank line before every heading but the first.
    for (int i = 0; i < listing.numFactoryPresets; ++i)
    {
        const auto& preset = listing.presets[(size_t) i];

        if (preset.category != category)
        {
            category = preset.category;
            text << (text.isEmpty() ? "" : "\n") << category << ":\n";
        }

        // Names are padded to 22 characters so that the intents line up in one column.
        text << "  " << preset.name.paddedRight (' ', 22) << preset.intent << "\n";
    }

    // The user section is always written with its folder, and shows "(none)" when the listing has
    // nothing past the factory presets.
    text << "\n" << userCategory << " (" << library.user().getFolder().getFullPathName() << "):\n";

    for (auto i = (size_t) listing.numFactoryPresets; i < listing.presets.size(); ++i)
        text << "  " << listing.presets[i].name << "\n";

    if ((int) listing.presets.size() == listing.numFactoryPresets)
        text << "  (none)\n";

    skipped.addArray (listing.skipped);
    return text;
}

OptionSection settingOptionsHelp (const juce::String& title, juce::AudioProcessorValueTreeState& parameters)
{
    OptionSection section { title, {}, "Each option is also taken as --name=VALUE." };

    for (const auto& option : getParameterOptions())
    {
        const auto& parameter = parameterFor (option, parameters);
        OptionHelp help { option.spellings(), valueName (parameter, option.option),
                          parameter.getName (64) + ": " + describeRange (parameter) + " (default " + describeDefault (parameter)
                              + ")" };

        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            help.choices = choice->choices;
        else if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            help.choices = { "on", "off" };

        if (! help.choices.isEmpty())
        {
            // Every choice is lower-cased by joining the choices with spaces, lowering that text
            // and splitting it again on whitespace.
            help.choices = juce::StringArray::fromTokens (help.choices.joinIntoString (" ").toLowerCase(), false);
            help.completion = ValueCompletion::choices;
        }

        section.options.push_back (std::move (help));
    }

    // The two starting-point options are listed after every parameter option.
    section.options.push_back ({ { "--state" },
                                 "FILE",
                                 "start from a saved state (as the app's \"Save current state...\" writes it); the "
                                 "options above override it",
                                 ValueCompletion::file });
    section.options.push_back ({ { "--preset" },
                                 "NAME",
                                 "start from a factory or user preset (kestrin-render --list-presets lists them); the "
                                 "options above override it",
                                 ValueCompletion::nothing });
    return section;
}
} // namespace Kestrin
