#include "ParameterText.h"

#include "NumberText.h"

#include <cmath>

namespace Kestrin::ParameterText
{
juce::String format (double value, const juce::String& unit)
{
    if (unit == "Hz")
    {
        if (std::abs (value) >= 999.5)
        {
            const auto kilohertz = value / 1000.0;
            return juce::String (kilohertz, std::abs (kilohertz) < 9.995 ? 2 : 1) + " kHz";
        }

        return juce::String (juce::roundToInt (value)) + " Hz";
    }

    // One decimal, and no "-0.0" for a value that rounds to zero.
    const auto rounded = std::round (value * 10.0) / 10.0;
    auto text = juce::String (rounded == 0.0 ? 0.0 : rounded, 1);

    if (unit == "dB" && rounded > 0.0)
        text = "+" + text;

    return unit.isEmpty() ? text : text + " " + unit;
}

std::optional<float> parse (const juce::String& text, const juce::String& unit)
{
    auto number = text.trim();
    double scale = 1.0;

    // The unit may follow, in any case, with or without a space; hertz also take "k" and "kHz".
    const auto endsWith = [&number] (const char* suffix) { return number.endsWithIgnoreCase (suffix); };

    if (unit == "Hz" && endsWith ("khz"))
    {
        number = number.dropLastCharacters (3);
        scale = 1000.0;
    }
    else if (unit == "Hz" && endsWith ("k"))
    {
        number = number.dropLastCharacters (1);
        scale = 1000.0;
    }
    else if (unit.isNotEmpty() && endsWith (unit.toRawUTF8()))
    {
        number = number.dropLastCharacters (unit.length());
    }

    const auto value = parseFiniteNumber (number);

    if (! value.has_value())
        return std::nullopt;

    return (float) (*value * scale);
}
} // namespace Kestrin::ParameterText
