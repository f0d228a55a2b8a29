/*
 * Maps the plug-in's parameter table to command-line options and turns option text into plain
 * parameter values. getParameterOptions builds the list once from Parameters::table.
 * findParameterOption looks names up in that list, and parameterFor fetches the matching parameter
 * from the value-tree state. parseParameterValue, describeRange and describeDefault each treat a
 * parameter as a choice, an on/off switch or a ranged number with a unit label, testing for them
 * in that order.
 */
#include "ParameterOptions.h"

#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"

#include <algorithm>

namespace Kestrin
{
// The list is built on the first call into a function-local static, so the pointers
// findParameterOption returns stay valid for the rest of the run.
const std::vector<ParameterOption>& getParameterOptions()
{
    // The character first: it reads best at the head of the help text.
    static const std::vector<ParameterOption> options = []
    {
        std::vector<ParameterOption> made;

        // Only the sub-protection parameter gets a second spelling, "sub-guard".
        for (const auto& spec : Parameters::table)
            made.push_back ({ spec.option, spec.id,
                              juce::String (spec.id) == Parameters::ID::subProtection ? "sub-guard" : nullptr });

        // stable_partition moves the saturation-type option to the front and keeps every other
        // option in table order.
        std::stable_partition (made.begin(), made.end(),
                               [] (const ParameterOption& o)
                               { return juce::String (o.parameterID) == Parameters::ID::saturationType; });
        return made;
    }();
    return options;
}

juce::StringArray ParameterOption::spellings() const
{
    juce::StringArray names { "--" + juce::String (option) };

    if (panelWord != nullptr)
        names.add ("--" + juce::String (panelWord));

    return names;
}

// A linear search where the first match wins. The comparison is exact and case-sensitive, against
// the name without its leading "--".
const ParameterOption* findParameterOption (const juce::String& name)
{
    for (const auto& option : getParameterOptions())
        if (name == option.option || (option.panelWord != nullptr && name == option.panelWord))
            return &option;

    return nullptr;
}

juce::RangedAudioParameter& parameterFor (const ParameterOption& option, juce::AudioProcessorValueTreeState& parameters)
{
    auto* parameter = parameters.getParameter (option.parameterID);
    jassert (parameter != nullptr); // every option names a parameter of the layout
    return *parameter;
}

namespace
{
juce::String formatNumber (float value)
{
    char text[32];
    // %g drops trailing zeros and uses exponent form for very large or very small values: 100
    // prints as "100" and 0.5 as "0.5".
    std::snprintf (text, sizeof (text), "%g", (double) value);
    return text;
}

// What a value in this unit may look like, for a message about one that did not read.
juce::String describeWhatReads (const juce::String& unit)
{
    if (unit == "%")
        return "a percentage (like 40 or 40 %)";

    if (unit == "dB")
        return "a level in dB (like -3 or -3 dB)";

    if (unit == "Hz")
        return "a frequency (like 800, 800 Hz, 1.2k or 1.2 kHz)";

    return "a number";
}

std::optional<bool> parseSwitch (const juce::String& text)
{
    // Case and surrounding spaces are ignored. Any word outside the two lists reads as neither on
    // nor off.
    const auto t = text.trim().toLowerCase();

    if (t == "on" || t == "true" || t == "1" || t == "yes")
        return true;

    if (t == "off" || t == "false" || t == "0" || t == "no")
        return false;

    return std::nullopt;
}

// A choice as one word of the command line: "As Quality" is as-quality.
juce::String optionWord (const juce::String& choice)
{
    return choice.toLowerCase().replaceCharacter (' ', '-');
}
} // namespace

juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        juce::StringArray words;

        for (const auto& name : choice->choices)
            words.add (optionWord (name));

        return words.joinIntoString ("|");
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "on|off";

    const auto& range = parameter.getNormalisableRange();
    // A range of 0 to 100 with the label "%" reads "0 to 100 %".
    auto text = formatNumber (range.start) + " to " + formatNumber (range.end);

    if (parameter.getLabel().isNotEmpty())
        text << " " << parameter.getLabel();

    return text;
}

juce::String describeDefault (const juce::RangedAudioParameter& parameter)
{
    // The default is stored normalised, so it is converted back to a plain value first. For a
    // choice, that value is the default's index.
    const auto plain = parameter.convertFrom0to1 (parameter.getDefaultValue());

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return optionWord (choice->choices[(int) plain]);

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return plain > 0.5f ? "on" : "off";

    return formatNumber (plain);
}

ParsedValue parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        // The whole name, or the start of one name only: the panel's "TRANS" is Transistor; a
        // hyphen stands for a space.
        const auto wanted = text.trim().replaceCharacter ('-', ' ');
        // Prefix matches are counted so that an ambiguous prefix is refused. startsWith keeps the
        // last match and is used only when there was exactly one.
        int startsWith = -1, matches = 0;

        for (int i = 0; i < choice->choices.size(); ++i)
        {
            // An exact name wins at once, even when the same text is also the start of a later
            // choice.
            if (choice->choices[i].equalsIgnoreCase (wanted))
                return { (float) i, {} };

            // Empty text matches no prefix, so it falls through to the error.
            if (wanted.isNotEmpty() && choice->choices[i].startsWithIgnoreCase (wanted))
            {
                startsWith = i;
                ++matches;
            }
        }

        if (matches == 1)
            return { (float) startsWith, {} };

        return { std::nullopt, "'" + text + "' is not one of " + describeRange (parameter) };
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (auto on = parseSwitch (text))
            return { *on ? 1.0f : 0.0f, {} };

        return { std::nullopt, "'" + text + "' is not on or off" };
    }

    // The one parser hosts use for what is typed into their fields.
    const auto label = parameter.getLabel();
    // An empty result means the text did not read as a number for this label. The error message
    // then says what would have read.
    const auto number = ParameterText::parse (text, label);

    if (! number)
        return { std::nullopt, "'" + text + "' is not " + describeWhatReads (label) };

    const auto& range = parameter.getNormalisableRange();

    const auto unit = label.isEmpty() ? juce::String() : " " + label;

    // Checked against the plain range, so out-of-range values are refused, not clamped. The
    // message repeats the trimmed text with the limit and the unit.
    if (*number < range.start)
        return { std::nullopt, text.trim() + " is below the minimum " + formatNumber (range.start) + unit };

    if (*number > range.end)
        return { std::nullopt, text.trim() + " is above the maximum " + formatNumber (range.end) + unit };

    return { (float) *number, {} };
}
} // namespace Kestrin
