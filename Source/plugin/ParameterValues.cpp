/*
 * Moves complete settings between the parameter table, the value tree, XML and plain arrays. A
 * value taken in by applyValues or readValues passes through legalValue, which clamps it to the
 * range and snaps it to the step. readValues starts from a fallback, reports each bad entry as a
 * line of text and still keeps every readable value, clamped where needed.
 */
#include "ParameterValues.h"

#include "NumberText.h"

namespace Kestrin
{
ParameterValues defaultValues()
{
    ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Parameters::table[i].defaultValue;

    return values;
}

ParameterValues captureValues (juce::AudioProcessorValueTreeState& parameters)
{
    ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
        if (auto* value = parameters.getRawParameterValue (Parameters::table[i].id))
            values[i] = value->load();

    return values;
}

void applyValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValues& values, SettingScope scope)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = Parameters::table[i];
        auto* parameter = parameters.getParameter (spec.id);

        // A skipped parameter keeps its current value in the tree.
        if (parameter == nullptr || ! isInScope (spec, scope))
            continue;

        const auto target = parameter->convertTo0to1 (legalValue (spec, values[i]));

        // Compared after snapping, so an unchanged parameter sends the host no gesture and no
        // notification.
        if (parameter->getValue() == target)
            continue;

        // Begin, set and end together, so the host records each change as one complete gesture.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (target);
        parameter->endChangeGesture();
    }
}

void writeValues (const ParameterValues& values, juce::XmlElement& parent, const juce::String& tag, SettingScope scope)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! isInScope (Parameters::table[i], scope))
            continue;

        // One child per parameter in scope, such as id="drive" value="62.5", under the given tag.
        auto* entry = parent.createNewChildElement (tag);
        entry->setAttribute ("id", Parameters::table[i].id);
        entry->setAttribute ("value", values[i]);
    }
}

ValuesReading readValues (const juce::XmlElement& parent, const juce::String& tag, const ParameterValues& fallback)
{
    ValuesReading reading;
    // Every parameter the XML leaves out keeps the fallback's value.
    reading.values = fallback;

    for (auto* entry : parent.getChildWithTagNameIterator (tag))
    {
        const auto id = entry->getStringAttribute ("id");
        const auto index = indexOfParameter (id);

        if (index < 0)
            continue; // from a newer version, or not ours

        const auto& spec = Parameters::table[(size_t) index];
        const auto text = entry->getStringAttribute ("value");
        const auto value = parseFiniteNumber (text);

        // The first entry for an ID wins; a later one is only reported.
        if (reading.given[(size_t) index])
        {
            reading.problems.add (id + ": given twice");
            continue;
        }

        // Marked before the number is checked, so an unreadable first entry also keeps a later
        // good one out.
        reading.given[(size_t) index] = true;

        if (! value)
        {
            reading.problems.add (id + ": \"" + text.substring (0, 32) + "\" is not a number");
            continue;
        }

        // Out of range is reported but still applied, clamped: a drive of 150 adds a problem and
        // reads as 100.
        if (*value < spec.start || *value > spec.end)
            reading.problems.add (id + ": " + juce::String (*value) + " is out of range (" + juce::String (spec.start) + " to "
                                  + juce::String (spec.end) + ")");

        reading.values[(size_t) index] = legalValue (spec, (float) *value);
    }

    return reading;
}

bool sameValues (const ParameterValues& a, const ParameterValues& b, SettingScope scope)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (isInScope (Parameters::table[i], scope) && std::abs (a[i] - b[i]) > 0.5f * Parameters::table[i].interval)
            return false;

    return true;
}

float legalValue (const Parameters::Spec& spec, float value)
{
    const juce::NormalisableRange<float> range { spec.start, spec.end, spec.interval, spec.skew, false };
    // Clamped first, then snapped to the step counted from the start of the range: a low cut of
    // 20.04 becomes 20.0.
    return range.snapToLegalValue (juce::jlimit (spec.start, spec.end, value));
}

int indexOfParameter (const juce::String& id)
{
    return Parameters::indexOf (id.toRawUTF8());
}
} // namespace Kestrin
