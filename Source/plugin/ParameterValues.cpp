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

void applyValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValues& values)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* parameter = parameters.getParameter (Parameters::table[i].id);

        if (parameter == nullptr)
            continue;

        const auto target = parameter->convertTo0to1 (legalValue (Parameters::table[i], values[i]));

        if (parameter->getValue() == target)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (target);
        parameter->endChangeGesture();
    }
}

void writeValues (const ParameterValues& values, juce::XmlElement& parent, const juce::String& tag)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* entry = parent.createNewChildElement (tag);
        entry->setAttribute ("id", Parameters::table[i].id);
        entry->setAttribute ("value", values[i]);
    }
}

std::optional<ParameterValues> readValues (const juce::XmlElement& parent, const juce::String& tag)
{
    ParameterValues values {};
    std::array<bool, values.size()> seen {};

    for (auto* entry : parent.getChildWithTagNameIterator (tag))
    {
        const auto index = indexOfParameter (entry->getStringAttribute ("id"));
        const auto value = parseFiniteNumber (entry->getStringAttribute ("value"));

        if (index < 0 || ! value || seen[(size_t) index])
            return std::nullopt;

        seen[(size_t) index] = true;
        values[(size_t) index] = legalValue (Parameters::table[(size_t) index], (float) *value);
    }

    if (std::find (seen.begin(), seen.end(), false) != seen.end())
        return std::nullopt;

    return values;
}

bool sameValues (const ParameterValues& a, const ParameterValues& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > 0.5f * Parameters::table[i].interval)
            return false;

    return true;
}

float legalValue (const Parameters::Spec& spec, float value)
{
    const juce::NormalisableRange<float> range { spec.start, spec.end, spec.interval, spec.skew, false };
    return range.snapToLegalValue (juce::jlimit (spec.start, spec.end, value));
}

int indexOfParameter (const juce::String& id)
{
    return Parameters::indexOf (id.toRawUTF8());
}
} // namespace Kestrin
