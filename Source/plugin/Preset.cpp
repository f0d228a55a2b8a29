#include "Preset.h"

#include "SmallFile.h"
#include "StateBlock.h"

namespace Kestrin
{
namespace
{
const juce::String presetTag { "KestrinPreset" };

// Far larger than any preset of ours (under 1 KiB); a larger file is not read into memory.
constexpr juce::int64 maxPresetFileSize = 64 * 1024;
constexpr int maxNameLength = 64;
} // namespace

std::unique_ptr<juce::XmlElement> presetToXml (const Preset& preset)
{
    auto xml = std::make_unique<juce::XmlElement> (presetTag);
    xml->setAttribute ("version", Parameters::settingsFormatVersion);
    xml->setAttribute ("name", preset.name);
    xml->setAttribute ("category", preset.category);

    if (preset.intent.isNotEmpty())
        xml->setAttribute ("intent", preset.intent);

    writeValues (preset.values, *xml, "PARAM", SettingScope::preset);
    return xml;
}

PresetReading presetFromXml (const juce::XmlElement& element)
{
    if (! element.hasTagName (presetTag))
        return { std::nullopt, "not a Kestrin preset" };

    Preset preset;
    preset.name = element.getStringAttribute ("name").trim();
    preset.category = element.getStringAttribute ("category", userCategory).trim();
    preset.intent = element.getStringAttribute ("intent");

    if (const auto problem = problemWithPresetName (preset.name); problem.isNotEmpty())
        return { std::nullopt, problem };

    // What the file leaves out (a parameter newer than the file, say) takes its default.
    auto reading = readValues (element);

    if (! reading.problems.isEmpty())
        return { std::nullopt, reading.problems.joinIntoString ("; ") };

    preset.values = reading.values;
    return { preset, {} };
}

PresetReading readPresetFile (const juce::File& file)
{
    // Only a regular file, never more than the limit: a pipe in the folder would block every
    // listing, and a link to a device would be read without end.
    const auto reading = readSmallFile (file, maxPresetFileSize);

    if (reading.tooLarge)
        return { std::nullopt, "too large for a Kestrin preset" };

    if (reading.problem.isNotEmpty())
        return { std::nullopt, reading.problem };

    const auto& data = reading.data;
    const auto xml = parseXmlSafely (static_cast<const char*> (data.getData()), (int) data.getSize());

    if (xml == nullptr)
        return { std::nullopt, "not a Kestrin preset (not readable XML)" };

    return presetFromXml (*xml);
}

bool isDefaultSettingsName (const juce::String& name)
{
    return name.trim().equalsIgnoreCase (defaultSettingsName);
}

Preset defaultSettingsPreset()
{
    return { defaultSettingsName, {}, "the settings Kestrin starts with", defaultValues() };
}

juce::String problemWithPresetName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "a preset needs a name";

    if (name != name.trim() || name.containsAnyOf ("\r\n\t"))
        return "a preset name is one line without spaces at its ends";

    if (name.length() > maxNameLength)
        return "a preset name has at most " + juce::String (maxNameLength) + " characters";

    return {};
}
} // namespace Kestrin
