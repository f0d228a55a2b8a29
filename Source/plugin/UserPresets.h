#pragma once

#include "Preset.h"

namespace Kestrin
{
// The user's presets: one small XML file each in a folder of their own,
// $XDG_DATA_HOME/Kestrin/Presets (by default ~/.local/share/Kestrin/Presets).
class UserPresets
{
public:
    explicit UserPresets (juce::File folderToUse = defaultFolder());

    static juce::File defaultFolder();
    const juce::File& getFolder() const noexcept { return folder; }

    // The presets that read, by name, and one line for each file that did not ("name.xml: problem").
    struct Listing
    {
        std::vector<Preset> presets;
        juce::StringArray skipped;
    };

    Listing list() const;

    // The preset of that name (letter case ignored), if it reads.
    std::optional<Preset> find (const juce::String& name) const;

    // Each returns "" or a message that names the problem; nothing changes on failure.
    // save writes a new preset, or replaces the one of the same name when `replace` is set.
    juce::String save (const Preset& preset, bool replace) const;
    juce::String rename (const juce::String& oldName, const juce::String& newName) const;
    juce::String remove (const juce::String& name) const;

    juce::File fileFor (const juce::String& name) const;

private:
    juce::String problemWithNewName (const juce::String& name) const;

    juce::File folder;
};
} // namespace Kestrin
