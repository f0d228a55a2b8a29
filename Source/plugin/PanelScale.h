#pragma once

#include "NumberText.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// How large the editor's panel is shown, as a fraction of its 700 x 620 layout. An instance keeps
// its own choice in its state; new instances open at the user's (see Kestrin::UserPanelScale).
namespace Kestrin::PanelScale
{
inline constexpr std::array<float, 5> choices { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
inline constexpr float smallest = choices.front();
inline constexpr float largest = choices.back();

// A size read from a state or a settings file: nothing unless it is a plain number in range.
inline std::optional<float> parse (const juce::String& text)
{
    const auto value = parseFiniteNumber (text);

    if (! value || *value < smallest || *value > largest)
        return std::nullopt;

    return (float) *value;
}

inline juce::String toText (float scale)
{
    return juce::String (scale, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace Kestrin::PanelScale
