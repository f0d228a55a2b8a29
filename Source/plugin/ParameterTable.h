#pragma once

#include "dsp/Quality.h"
#include "dsp/SaturationType.h"

#include <array>
#include <optional>
#include <string_view>

// The parameters, once: what the processor's layout, the editor's attachments, the renderer's
// options and help, the saved settings and the plots are all made from. Plain data, so that
// tools that run before the plug-in exists can read it too.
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
inline constexpr const char* quality = "quality";
inline constexpr const char* autoGain = "autoGain";
inline constexpr const char* renderQuality = "renderQuality";
} // namespace ID

enum class Kind
{
    number,
    choice,
    toggle
};

// A choice parameter's names, in the order of its values.
struct Choices
{
    const char* const* names = nullptr;
    int count = 0;
    const char* const* panelNames = nullptr; // the captions of the panel's buttons (the names without)

    constexpr const char* operator[] (int index) const { return names[index]; }
    constexpr const char* const* begin() const { return names; }
    constexpr const char* const* end() const { return names + count; }
};

template <std::size_t count>
constexpr std::array<const char*, count> panelNamesOf (const std::array<ChoiceName, count>& names)
{
    std::array<const char*, count> captions {};

    for (std::size_t i = 0; i < count; ++i)
        captions[i] = names[i].panelName;

    return captions;
}

inline constexpr auto characterNames = hostNamesOf (saturationTypeNames);
inline constexpr auto characterCaptions = panelNamesOf (saturationTypeNames);
inline constexpr auto qualityChoiceNames = hostNamesOf (qualityNames);
inline constexpr auto qualityCaptions = panelNamesOf (qualityNames);
inline constexpr auto renderQualityChoiceNames = hostNamesOf (RenderQualities::names);
inline constexpr auto renderQualityCaptions = panelNamesOf (RenderQualities::names);

// The version of the settings files (presets, saved states, A/B slots) this code writes. Files
// without one are version 1. Each reads what it finds: a parameter a file lacks gets its
// default, and one this code does not know is ignored. What each version changed:
//   2: files carry their version; presets and the A/B slots leave bypass alone.
//   3: "quality", left alone by presets and the A/B slots.
//   4: "autoGain", left alone by presets and the A/B slots.
//   5: "renderQuality", left alone by presets and the A/B slots; older files render "As Quality".
inline constexpr int settingsFormatVersion = 5;

struct Spec
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, skew, defaultValue;
    const char* unit;   // "%", "dB", "Hz", or "" for choices and toggles
    const char* option; // the command line's spelling, after "--"
    Choices choices {}; // for Kind::choice
    // Presets and the A/B slots leave it as it is: a setting of the session, not of the sound.
    bool keptOutOfPresets = false;
    // The settings format version that introduced it; older files do without it.
    int since = 1;
    // What files older than `since` sounded as, where that is not the default.
    std::optional<float> valueInOlderFiles {};

    constexpr bool isInPresets() const { return ! keptOutOfPresets; }
    constexpr float valueBefore (int fileVersion) const
    {
        return fileVersion < since ? valueInOlderFiles.value_or (defaultValue) : defaultValue;
    }
};

// In the order hosts see them (their index). A new parameter goes at the end, with the
// settings format version that brings it (`since`): hosts restore sessions by index (the VST3
// parameter list, the LV2 ports after the fixed ones), so a parameter in between would move the
// others. Then its stage in the engine, and its row in the panel's table.
inline constexpr std::array<Spec, 12> table { {
    { ID::drive, "Drive", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "drive" },
    { ID::warmth, "Warmth", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%", "warmth" },
    { ID::saturationType,
      "Saturation Type",
      Kind::choice,
      0.0f,
      (float) (numSaturationTypes - 1),
      1.0f,
      1.0f,
      0.0f,
      "",
      "type",
      { characterNames.data(), numSaturationTypes, characterCaptions.data() } },
    { ID::mix, "Mix", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "mix" },
    { ID::outputGain, "Output Gain", Kind::number, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "output-gain" },
    { ID::highCut, "High Cut", Kind::number, 1000.0f, 20000.0f, 0.1f, 0.35f, 20000.0f, "Hz", "high-cut" },
    { ID::lowCut, "Low Cut", Kind::number, 20.0f, 500.0f, 0.1f, 0.35f, 20.0f, "Hz", "low-cut" },
    { ID::subProtection, "Sub Protection", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "sub-protection" },
    { ID::bypass, "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "bypass", {}, true },
    // Standard by default: renders made without it sound as hosts play.
    { ID::quality,
      "Quality",
      Kind::choice,
      0.0f,
      (float) (numLiveQualities - 1),
      1.0f,
      1.0f,
      0.0f,
      "",
      "quality",
      { qualityChoiceNames.data(), numLiveQualities, qualityCaptions.data() },
      true,
      3 },
    // Off by default, so that sessions saved before it sound as they did. Like the quality, a
    // way of listening rather than part of a sound: comparing presets or A and B at a matched
    // level is what it is for.
    { ID::autoGain, "Auto Gain", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "auto-gain", {}, true, 4 },
    // What plays while a host exports or a file is rendered: the top one for a new instance;
    // sessions from before it render as they played ("As Quality"). A setting of the session,
    // like the quality.
    { ID::renderQuality,
      "Render Quality",
      Kind::choice,
      0.0f,
      (float) (RenderQualities::numChoices - 1),
      1.0f,
      1.0f,
      (float) RenderQualities::top,
      "",
      "render-quality",
      { renderQualityChoiceNames.data(), RenderQualities::numChoices, renderQualityCaptions.data() },
      true,
      5,
      (float) RenderQualities::asQuality },
} };

// A choice's list matches its range, so that a value can always be named.
static_assert (
    []
    {
    for (const auto& spec : table)
        if ((spec.kind == Kind::choice) != (spec.choices.count > 0)
            || (spec.kind == Kind::choice && (int) spec.end != spec.choices.count - 1))
            return false;

    return true;
    }(),
    "each choice parameter carries its own choices, one for each value");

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
// Every parameter's plain value, in the order of Parameters::table: one complete setting of the
// plug-in, as presets, the A/B slots, the undo history and the engine's hand-over keep it.
using ParameterValues = std::array<float, Parameters::table.size()>;
} // namespace Kestrin
