#pragma once

#include <array>
#include <string_view>

// The nine parameters, once: what the processor's layout, the editor's attachments, the
// renderer's options and help, and the plots are all made from. Plain data, so that tools
// that run before the plug-in exists can read it too.
namespace Kestrin::Parameters
{
// The IDs are what saved states store; name them only through these.
namespace ID
{
inline constexpr const char* drive = "drive";
inline constexpr const char* warmth = "warmth";
inline constexpr const char* saturationType = "satType";
inline constexpr const char* mix = "mix";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* highCut = "highCut";
inline constexpr const char* lowCut = "lowCut";
inline constexpr const char* subProtection = "subProtection";
inline constexpr const char* bypass = "bypass";
} // namespace ID

enum class Kind
{
    number,
    choice,
    toggle
};

// The characters, in the order of the engine's saturation types.
inline constexpr std::array<const char*, 4> characterNames { "Tape", "Tube", "Transistor", "Diode" };

struct Spec
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, skew, defaultValue;
    const char* unit;   // "%", "dB", "Hz", or "" for the choice and the toggles
    const char* option; // the command line's spelling, after "--"
};

// In the order hosts see them (their index).
inline constexpr std::array<Spec, 9> table { {
    { ID::drive, "Drive", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "drive" },
    { ID::warmth, "Warmth", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%", "warmth" },
    { ID::saturationType, "Saturation Type", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, "", "type" },
    { ID::mix, "Mix", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "mix" },
    { ID::outputGain, "Output Gain", Kind::number, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "output-gain" },
    { ID::highCut, "High Cut", Kind::number, 1000.0f, 20000.0f, 0.1f, 0.35f, 20000.0f, "Hz", "high-cut" },
    { ID::lowCut, "Low Cut", Kind::number, 20.0f, 500.0f, 0.1f, 0.35f, 20.0f, "Hz", "low-cut" },
    { ID::subProtection, "Sub Protection", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "sub-protection" },
    { ID::bypass, "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "bypass" },
} };


// Index of a parameter ID in the table, or -1. Constant where the ID is.
constexpr int indexOf (std::string_view id)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return (int) i;

    return -1;
}
} // namespace Kestrin::Parameters

namespace Kestrin
{
// All nine plain values, in the order of Parameters::table: one complete setting of the
// plug-in, as presets, the A/B slots, the undo history and the LV2 reports keep it.
using ParameterValues = std::array<float, Parameters::table.size()>;
} // namespace Kestrin
