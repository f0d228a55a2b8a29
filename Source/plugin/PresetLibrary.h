#pragma once

#include "UserPresets.h"

namespace Kestrin
{
// Every preset a user can choose, for the panel, the renderer and the plug-in bundles alike: the
// factory presets in their table's order, then the user's by name. A name is looked up among
// the factory presets first, so a user preset can never stand in for one of them.
class PresetLibrary
{
public:
    explicit PresetLibrary (UserPresets userPresetsToUse = UserPresets());

    struct Listing
    {
        std::vector<Preset> presets; // factory, then user
        juce::StringArray skipped;   // the user's files that did not read, one line each
        int numFactoryPresets = 0;

        // The preset of that name (letter case ignored) in this listing, or nullptr.
        const Preset* find (const juce::String& name) const;
        // Whether that name is one of the user's presets in this listing.
        bool isUserPreset (const juce::String& name) const;
    };

    // Reads the user's folder once.
    Listing list() const;

    // The preset of that name, factory first; "Default" is the settings Kestrin starts with.
    std::optional<Preset> find (const juce::String& name) const;

    const UserPresets& user() const noexcept { return userPresets; }

private:
    UserPresets userPresets;
};
} // namespace Kestrin
