/*
 * Keeps user presets as one XML file per preset in a folder. Each file name comes from the
 * preset's name through `fileFor`. `list` reads every file and keeps only those whose name clashes
 * with no factory or default name and whose file is the one `fileFor` gives. That rule lets
 * `find`, `save`, `rename` and `remove` agree on one file per name. Each operation returns "" on
 * success, else a message.
 */
#include "UserPresets.h"

#include "FactoryPresets.h"
#include "UserFolders.h"

namespace Kestrin
{
namespace
{
const juce::String presetExtension { ".xml" };

// Written whole beside the target and renamed into place, so a preset is never half-written.
juce::String writeWhole (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary (target);

    // The text is written without a Unicode header and with "\n" line endings. A failed write or a
    // failed rename into place gives the same message.
    if (! temporary.getFile().replaceWithText (text, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
        return target.getFullPathName() + ": cannot be written";

    return {};
}
} // namespace

UserPresets::UserPresets (juce::File folderToUse) : folder (std::move (folderToUse)) {}

juce::File UserPresets::defaultFolder()
{
    return xdgBaseFolder ("XDG_DATA_HOME", ".local/share").getChildFile ("Kestrin").getChildFile ("Presets");
}

UserPresets::Listing UserPresets::list() const
{
    Listing listing;

    // Looks only at files directly in the folder, not in subfolders.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
    {
        auto reading = readPresetFile (file);

        if (! reading.preset)
            listing.skipped.add (file.getFileName() + ": " + reading.problem);
        else if (findFactoryPreset (reading.preset->name) != nullptr)
            listing.skipped.add (file.getFileName() + ": has the name of a factory preset");
        else if (isDefaultSettingsName (reading.preset->name))
            listing.skipped.add (file.getFileName() + ": has the name of the settings Kestrin starts with (\""
                                 + defaultSettingsName + "\")");
        else if (fileFor (reading.preset->name) != file)
            listing.skipped.add (file.getFileName() + ": holds the preset \"" + reading.preset->name + "\", whose file is "
                                 + fileFor (reading.preset->name).getFileName());
        else
        {
            // Whatever category the file holds, a listed preset counts as a user preset.
            reading.preset->category = userCategory;
            listing.presets.push_back (*reading.preset);
        }
    }

    // Natural order puts "Pad 2" before "Pad 10".
    std::sort (listing.presets.begin(), listing.presets.end(),
               [] (const Preset& a, const Preset& b) { return a.name.compareNatural (b.name) < 0; });
    listing.skipped.sortNatural();
    return listing;
}

std::optional<Preset> UserPresets::find (const juce::String& name) const
{
    // Reads the folder from disk on each call. Only the requested name is trimmed, and case is
    // ignored.
    for (auto& preset : list().presets)
        if (preset.name.equalsIgnoreCase (name.trim()))
            return preset;

    return std::nullopt;
}

juce::File UserPresets::fileFor (const juce::String& name) const
{
    // Letter case folded, so that two names a case-insensitive file system would merge never meet.
    return folder.getChildFile (juce::File::createLegalFileName (name.toLowerCase()) + presetExtension);
}

juce::String UserPresets::problemWithNewName (const juce::String& name) const
{
    if (const auto problem = problemWithPresetName (name); problem.isNotEmpty())
        return problem;

    if (findFactoryPreset (name) != nullptr)
        return "\"" + name + "\" is a factory preset; choose another name";

    if (isDefaultSettingsName (name))
        return "\"" + name + "\" is the name of the settings Kestrin starts with; choose another name";

    return {};
}

juce::String UserPresets::save (const Preset& preset, bool replace) const
{
    if (const auto problem = problemWithNewName (preset.name); problem.isNotEmpty())
        return problem;

    const auto target = fileFor (preset.name);

    // Since names are lower-cased, "pad" already exists when "Pad" does.
    if (target.exists() && ! replace)
        return "a user preset named \"" + preset.name + "\" already exists";

    // A folder in the target's place is refused even when replacing.
    if (target.isDirectory())
        return target.getFullPathName() + ": is a folder";

    if (const auto created = folder.createDirectory(); created.failed())
        return folder.getFullPathName() + ": cannot be created (" + created.getErrorMessage() + ")";

    auto stored = preset;
    stored.category = userCategory;
    return writeWhole (target, presetToXml (stored)->toString());
}

juce::String UserPresets::rename (const juce::String& oldName, const juce::String& newName) const
{
    auto preset = find (oldName);

    if (! preset)
        return "there is no user preset named \"" + oldName + "\"";

    const auto oldFile = fileFor (preset->name);
    // A rename that changes only letter case maps to the same file, so `save` may overwrite it in
    // place. Otherwise `save` refuses if another preset already has the new name.
    const bool sameFile = fileFor (newName) == oldFile;
    preset->name = newName;

    if (const auto problem = save (*preset, sameFile); problem.isNotEmpty())
        return problem;

    // The new file is written before the old one is deleted, so a failed delete leaves the preset
    // under both names.
    if (! sameFile && ! oldFile.deleteFile())
        return oldFile.getFullPathName() + ": cannot be removed (the preset is now also under its new name)";

    return {};
}

juce::String UserPresets::remove (const juce::String& name) const
{
    const auto preset = find (name);

    if (! preset)
        return "there is no user preset named \"" + name + "\"";

    // `list` has already shown that this is the file holding the found preset.
    const auto file = fileFor (preset->name);
    return file.deleteFile() ? juce::String() : file.getFullPathName() + ": cannot be removed";
}
} // namespace Kestrin
