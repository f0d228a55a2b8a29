/*
 * Turns each parameter table entry into the juce parameter of its kind: choices by index with
 * their names, toggles as booleans, numbers as floats with range, step, skew and unit text. The
 * layout adds them in table order, which is the index hosts restore by.
 */
#include "ParameterLayout.h"

#include "ParameterTable.h"
#include "ParameterText.h"

std::unique_ptr<juce::RangedAudioParameter> createParameter (const Kestrin::Parameters::Spec& spec)
{
    using Kestrin::Parameters::Kind;
    // Version hint 1 for every parameter.
    const juce::ParameterID id { spec.id, 1 };

    switch (spec.kind)
    {
        case Kind::choice:
        {
            juce::StringArray choices;

            for (auto* name : spec.choices)
                choices.add (name);

            // The default is the choice's index, so a table default of 0.0 picks the first name.
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, choices, (int) spec.defaultValue);
        }

        // A default above 0.5 is on.
        case Kind::toggle: return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);

        case Kind::number:
        // Any kind not handled above is made a number.
        default:
        {
            // Hosts show and take the value with its unit, as the panel does.
            const juce::String unit (spec.unit);
            // Typed text that does not parse in this unit gives the table's default instead of
            // failing: "loud" on Drive sets 0 %.
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withLabel (unit)
                                        .withStringFromValueFunction ([unit] (float value, int)
                                                                      { return Kestrin::ParameterText::format (value, unit); })
                                        .withValueFromStringFunction (
                                            [unit, fallback = spec.defaultValue] (const juce::String& text)
                                            { return Kestrin::ParameterText::parse (text, unit).value_or (fallback); });
            // The false keeps the skew one-sided, so a skew of 0.35 on the cut filters gives the
            // low frequencies more of the dial.
            return std::make_unique<juce::AudioParameterFloat> (
                id, spec.name, juce::NormalisableRange<float> { spec.start, spec.end, spec.interval, spec.skew, false },
                spec.defaultValue, attributes);
        }
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : Kestrin::Parameters::table)
        layout.add (createParameter (spec));

    return layout;
}
