#pragma once

#include "ParameterTable.h"

#include <iterator>
#include <string_view>

// What the editor's panel holds and where: the editor makes, binds and places its controls from
// this, and the render summary and the README's table of controls read the parameters in its
// order. Plain data, like the parameter table, so that tools without a panel can read it too.
namespace Kestrin::Panel
{
enum class Control
{
    largeKnob,     // a number on the largest dial, alone at the centre of its band
    mediumKnob,    // a number on a large dial, level with the largest
    smallKnob,     // a number on a small dial
    selector,      // a choice: a framed row of large buttons, captioned above
    choiceButtons, // a choice: a row of small buttons, captioned at their left
    switchButton,  // a toggle: one button, lit when on
    stackedSwitch, // a toggle: a shorter button, stacked with the others in its column
    inputMeter,    // the parts below follow no parameter
    outputMeter,
    presetBar,
    slotSwitch
};

// The panel's horizontal bands, top to bottom.
enum class Band
{
    header,
    largeKnobs,
    selector,
    smallKnobs,
    foot
};

struct Place
{
    const char* parameterID; // nullptr for a part that follows no parameter
    Control control;
    Band band;
    int column;          // left to right; places sharing a column stack top to bottom in this order
    const char* caption; // on the panel
    const char* words;   // in sentences: the render summary and the README
};

// Parameters first, in the order one reads them: the character, the three large knobs, the
// bottom row, the switches, the quality at the foot.
inline constexpr Place places[] {
    { Parameters::ID::saturationType, Control::selector, Band::selector, 1, "SATURATION TYPE", "Saturation type" },
    { Parameters::ID::drive, Control::largeKnob, Band::largeKnobs, 1, "DRIVE", "Drive" },
    { Parameters::ID::warmth, Control::mediumKnob, Band::largeKnobs, 0, "WARMTH", "Warmth" },
    { Parameters::ID::mix, Control::mediumKnob, Band::largeKnobs, 2, "MIX", "Mix" },
    { Parameters::ID::outputGain, Control::smallKnob, Band::smallKnobs, 2, "OUTPUT", "Output" },
    { Parameters::ID::lowCut, Control::smallKnob, Band::smallKnobs, 1, "LO CUT", "Low cut" },
    { Parameters::ID::highCut, Control::smallKnob, Band::smallKnobs, 3, "HI CUT", "High cut" },
    { Parameters::ID::subProtection, Control::stackedSwitch, Band::selector, 2, "SUB GUARD", "Sub guard" },
    { Parameters::ID::autoGain, Control::stackedSwitch, Band::selector, 2, "AUTO GAIN", "Auto gain" },
    { Parameters::ID::bypass, Control::switchButton, Band::selector, 0, "BYPASS", "Bypass" },
    { Parameters::ID::quality, Control::choiceButtons, Band::foot, 0, "QUALITY", "Quality" },
    { Parameters::ID::renderQuality, Control::choiceButtons, Band::foot, 1, "RENDER", "Render quality" },
    { nullptr, Control::inputMeter, Band::smallKnobs, 0, "INPUT", "" },
    { nullptr, Control::outputMeter, Band::smallKnobs, 4, "OUTPUT", "" },
    { nullptr, Control::presetBar, Band::header, 0, "PRESETS", "" },
    { nullptr, Control::slotSwitch, Band::header, 1, "A/B", "" },
};

inline constexpr std::size_t numParameterPlaces = []
{
    std::size_t count = 0;

    for (const auto& place : places)
        count += place.parameterID != nullptr ? 1 : 0;

    return count;
}();

// The place of a parameter, or nullptr.
constexpr const Place* placeOf (std::string_view id)
{
    for (const auto& place : places)
        if (place.parameterID != nullptr && id == place.parameterID)
            return &place;

    return nullptr;
}

// The caption of a part that follows no parameter, such as a meter's title.
constexpr const char* captionOf (Control part)
{
    for (const auto& place : places)
        if (place.control == part)
            return place.caption;

    return "";
}

constexpr bool fits (Control control, Parameters::Kind kind)
{
    switch (control)
    {
        case Control::largeKnob:
        case Control::mediumKnob:
        case Control::smallKnob: return kind == Parameters::Kind::number;
        case Control::selector:
        case Control::choiceButtons: return kind == Parameters::Kind::choice;
        case Control::switchButton:
        case Control::stackedSwitch: return kind == Parameters::Kind::toggle;
        case Control::inputMeter:
        case Control::outputMeter:
        case Control::presetBar:
        case Control::slotSwitch: return false;
    }

    return false;
}

// Every parameter has one control on the panel, of a kind that can show it; the parameters
// come first, so that reading them in order needs no skipping.
static_assert (
    numParameterPlaces == Parameters::table.size() &&
        []
        {
    for (std::size_t i = 0; i < std::size (places); ++i)
    {
        const auto& place = places[i];

        if ((place.parameterID != nullptr) != (i < numParameterPlaces))
            return false;

        if (place.parameterID == nullptr)
            continue;

        const auto index = Parameters::indexOf (place.parameterID);

        if (index < 0 || ! fits (place.control, Parameters::table[(std::size_t) index].kind))
            return false;

        for (std::size_t j = 0; j < i; ++j)
            if (Parameters::indexOf (places[j].parameterID) == index)
                return false;
    }

    return true;
    }(),
    "the panel has one control, of a fitting kind, for every parameter, listed first");
} // namespace Kestrin::Panel
