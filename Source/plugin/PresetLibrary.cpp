/*
 * Joins the factory presets and the user's folder into one list, with the factory entries first.
 * Names are looked up in a fixed order: factory presets first, then "Default", then the user's
 * presets.
 */
#include "PresetLibrary.h"

#include "FactoryPresets.h"

namespace Kestrin
{
PresetLibrary::PresetLibrary (UserPresets userPresetsToUse) : userPresets (std::move (userPresetsToUse)) {}

const Preset* PresetLibrary::Listing::find (const juce::String& name) const
{
    for (const auto& preset : presets)
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;

    return nullptr;
}

bool PresetLibrary::Listing::isUserPreset (const juce::String& name) const
{
    // Starting at numFactoryPresets skips the factory entries, so a factory name is never reported
    // as the user's.
    for (auto i = (size_t) numFactoryPresets; i < presets.size(); ++i)
        if (presets[i].name.equalsIgnoreCase (name.trim()))
            return true;

    return false;
}

PresetLibrary::Listing PresetLibrary::list() const
{
    Listing listing;

    for (const auto& entry : factoryPresets())
        listing.presets.push_back (entry.preset);

    // Counted before the user's presets are appended, so it marks where they begin.
    listing.numFactoryPresets = (int) listing.presets.size();
    auto user = userPresets.list();

    for (auto& preset : user.presets)
        listing.presets.push_back (std::move (preset));

    listing.skipped = std::move (user.skipped);
    return listing;
}

std::optional<Preset> PresetLibrary::find (const juce::String& name) const
{
    if (const auto* factory = findFactoryPreset (name))
        return factory->preset;

    // What the panel calls "Default" before any preset is loaded.
    if (isDefaultSettingsName (name))
        return defaultSettingsPreset();

    // Reached only when neither a factory preset nor "Default" has that name.
    return userPresets.find (name);
}
} // namespace Kestrin
