#pragma once

#include "ChoiceName.h"

// The characters, in the order of the "satType" choices. Everything that shows or loops over
// them (the parameter's choices, the panel's buttons, plots, help, benchmarks) is sized by
// numSaturationTypes, so a new character is an enumerator, a name and its curve.
enum class SaturationType
{
    Tape = 0,
    Tube = 1,
    Transistor = 2,
    Diode = 3
};

inline constexpr int numSaturationTypes = 4;

inline constexpr std::array<ChoiceName, numSaturationTypes> saturationTypeNames { {
    { "Tape", "TAPE" },
    { "Tube", "TUBE" },
    { "Transistor", "TRANS" },
    { "Diode", "DIODE" },
} };

static_assert (everyChoiceNamed (saturationTypeNames), "every character has a name and a caption");

inline constexpr std::array<SaturationType, numSaturationTypes> allSaturationTypes()
{
    std::array<SaturationType, numSaturationTypes> types {};

    for (int i = 0; i < numSaturationTypes; ++i)
        types[(std::size_t) i] = static_cast<SaturationType> (i);

    return types;
}

inline constexpr const char* nameOf (SaturationType type) { return saturationTypeNames[(std::size_t) type].name; }
