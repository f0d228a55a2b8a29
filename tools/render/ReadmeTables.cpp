/*
 * Builds the README's parameter text from the parameter and panel tables: rangeOf turns one
 * parameter's spec into a range cell, controlRows pairs each panel place's words with the range of
 * the parameter it names, portList and numberedChoices walk the parameter table in order, and
 * print joins them all under headings.
 */
#include "ReadmeTables.h"

#include "plugin/PanelTable.h"

namespace Kestrin::ReadmeTables
{
namespace
{
// Three decimals, then trailing zeros and a bare point are trimmed: 2.5 gives "2.500" then "2.5",
// and 100 gives "100.000", "100." and "100".
juce::String plainNumber (double value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

juce::String rangeOf (int parameterIndex)
{
    const auto& spec = Parameters::table[(size_t) parameterIndex];

    if (spec.kind == Parameters::Kind::toggle)
        return "on / off";

    if (spec.kind == Parameters::Kind::choice)
    {
        juce::StringArray names;

        for (const auto* name : spec.choices)
            names.add (name);

        return names.joinIntoString (", ");
    }

    // A range that starts in kilohertz is told in them; a signed range shows the plus sign too.
    const auto inKilohertz = juce::String (spec.unit) == "Hz" && spec.start >= 1000.0f;
    const auto scale = inKilohertz ? 0.001 : 1.0;
    const auto unit = inKilohertz ? juce::String ("kHz") : juce::String (spec.unit);
    const auto end = plainNumber (spec.end * scale);
    // Only the end gets an added sign: a dB range from -24 to 24 reads "-24 to +24 dB", and a Hz
    // range from 1000 to 20000 reads "1 to 20 kHz".
    return plainNumber (spec.start * scale) + " to " + (spec.start < 0.0f ? "+" : "") + end + " " + unit;
}

juce::StringArray controlRows()
{
    juce::StringArray rows;

    // Only the first numParameterPlaces entries of the panel places become rows, kept in their
    // order there.
    for (size_t i = 0; i < Panel::numParameterPlaces; ++i)
    {
        const auto& place = Panel::places[i];
        rows.add ("| " + juce::String (place.words) + " | " + rangeOf (Parameters::indexOf (place.parameterID)) + " |");
    }

    return rows;
}

juce::String portList()
{
    juce::StringArray ids;

    for (const auto& spec : Parameters::table)
        ids.add ("`" + juce::String (spec.id) + "`");

    return ids.joinIntoString (", ");
}

juce::String numberedChoices (int parameterIndex)
{
    const auto& choices = Parameters::table[(size_t) parameterIndex].choices;
    juce::StringArray numbered;

    // Numbers count from 0 in the order the choices are listed.
    for (int i = 0; i < choices.count; ++i)
        numbered.add (juce::String (i) + " " + choices[i]);

    return "(" + numbered.joinIntoString (", ") + ")";
}

juce::String print()
{
    auto text = "The controls (name and range of each row):\n" + controlRows().joinIntoString ("\n")
                + "\n\nThe LV2 control ports, in order:\n" + portList() + "\n\nTheir lists of choices:\n";

    for (size_t i = 0; i < Parameters::table.size(); ++i)
        if (Parameters::table[i].kind == Parameters::Kind::choice)
            text << Parameters::table[i].id << " " << numberedChoices ((int) i) << "\n";

    return text;
}
} // namespace Kestrin::ReadmeTables
