#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

namespace Kestrin
{
// The whole text as one finite decimal number, or nothing. Independent of the C locale,
// so a host running in a comma-decimal locale reads "62.5" the same way.
inline std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto cursor = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (cursor);

    if (trimmed.isEmpty() || ! cursor.isEmpty() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
} // namespace Kestrin
