/*
 * Parses the factory preset table, embedded as XML, into presets that carry their measured level
 * change, distortion and tone figures, and reports each problem found as a line of text.
 * parseFactoryPresets checks the root tag and version, then reads each Category's Preset elements
 * through readPreset, which reads every parameter presets carry through readSetting. A preset with
 * any problem is dropped, and so is a later preset whose name is already used. factoryPresets
 * parses the built-in table once on first use, and findFactoryPreset searches it by name, ignoring
 * case.
 */
#include "FactoryPresets.h"

#include "NumberText.h"

#include <BinaryData.h>

namespace Kestrin
{
namespace
{
// A choice parameter takes one of its choice names in any case and yields that index, so the
// second name of three gives 1.0. A toggle takes "on" or "off". Every other kind needs a finite
// number from the spec's start to its end, inclusive.
std::optional<float> readSetting (const Parameters::Spec& spec, const juce::String& text)
{
    using Parameters::Kind;

    if (spec.kind == Kind::choice)
    {
        for (int i = 0; i < spec.choices.count; ++i)
            if (text.equalsIgnoreCase (spec.choices[i]))
                return (float) i;

        return std::nullopt;
    }

    if (spec.kind == Kind::toggle)
    {
        if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("off"))
            return text.equalsIgnoreCase ("on") ? 1.0f : 0.0f;

        return std::nullopt;
    }

    if (const auto value = parseFiniteNumber (text); value && *value >= spec.start && *value <= spec.end)
        return (float) *value;

    return std::nullopt;
}

// All of one preset's problems are collected before deciding, so the table names each one. The
// preset is returned only when it added no problem.
std::optional<FactoryPreset> readPreset (const juce::XmlElement& element, const juce::String& category, int tableVersion,
                                         juce::StringArray& problems)
{
    FactoryPreset entry;
    auto& preset = entry.preset;
    preset.name = element.getStringAttribute ("name");
    preset.category = category;
    preset.intent = element.getStringAttribute ("intent");
    const auto where = "\"" + preset.name + "\": ";
    const auto problemsBefore = problems.size();

    if (const auto problem = problemWithPresetName (preset.name); problem.isNotEmpty())
        problems.add (where + problem);

    if (preset.intent.isEmpty())
        problems.add (where + "no intent");

    // Each preset gives every parameter a preset carries, but those newer than the table, which
    // keep their defaults until the table's version is raised and the presets set them.
    for (size_t i = 0; i < Parameters::table.size(); ++i)
    {
        const auto& spec = Parameters::table[i];
        const auto text = element.getStringAttribute (spec.id);

        // Parameters that presets do not carry are skipped, and so are parameters newer than the
        // table's version when the preset leaves them unset. A parameter since 3 in a version 2
        // table keeps its default when absent, but is read when given.
        if (! spec.isInPresets() || (spec.since > tableVersion && text.isEmpty()))
            continue;

        if (const auto value = readSetting (spec, text))
            preset.values[i] = legalValue (spec, *value);
        else
            problems.add (where + spec.id + " is missing or out of range");
    }

    const auto level = parseFiniteNumber (element.getStringAttribute ("levelChangeDb"));
    const auto thd = parseFiniteNumber (element.getStringAttribute ("thdPercent"));
    const auto low = parseFiniteNumber (element.getStringAttribute ("lowToneDb"));
    const auto high = parseFiniteNumber (element.getStringAttribute ("highToneDb"));

    // All four figures must be numbers and the THD must not be negative. Otherwise none of them is
    // stored.
    if (! level || ! thd || *thd < 0.0 || ! low || ! high)
        problems.add (where + "needs its measured levelChangeDb, thdPercent, lowToneDb and highToneDb");
    else
    {
        entry.levelChangeDb = *level;
        entry.thdPercent = *thd;
        entry.lowToneDb = *low;
        entry.highToneDb = *high;
    }

    if (problems.size() != problemsBefore)
        return std::nullopt;

    return entry;
}
} // namespace

FactoryPresetTable parseFactoryPresets (const juce::String& xmlText)
{
    FactoryPresetTable table;
    const auto xml = juce::parseXML (xmlText);

    if (xml == nullptr || ! xml->hasTagName ("FactoryPresets"))
    {
        table.problems.add ("not a table of factory presets");
        return table;
    }

    juce::StringArray names;
    // A missing version reads as 1. Below 1 or above the settings format version rejects the whole
    // table. A fractional version such as 1.5 passes and is truncated to 1 for readPreset.
    const auto version = parseFiniteNumber (xml->getStringAttribute ("version", "1"));

    if (! version || *version < 1.0 || *version > Parameters::settingsFormatVersion)
    {
        table.problems.add ("the table's version is not one this code reads");
        return table;
    }

    for (auto* category : xml->getChildWithTagNameIterator ("Category"))
    {
        const auto categoryName = category->getStringAttribute ("name");

        for (auto* element : category->getChildWithTagNameIterator ("Preset"))
        {
            auto entry = readPreset (*element, categoryName, (int) *version, table.problems);

            if (! entry)
                continue;

            const auto name = entry->preset.name;

            // Names are compared ignoring case. The first preset with a name is kept, and each
            // later one is reported and left out.
            if (names.contains (name, true))
                table.problems.add ("\"" + name + "\": the name is used twice");
            else
                table.presets.push_back (std::move (*entry));

            names.add (name);
        }
    }

    return table;
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // The static local is parsed once, on first call, and the initialisation is thread-safe in
    // C++11 and later. The assertion fires only in debug builds, and release builds keep whatever
    // parsed.
    static const auto table = parseFactoryPresets (juce::String::fromUTF8 (BinaryData::FactoryPresets_xml,
                                                                           BinaryData::FactoryPresets_xmlSize));
    jassert (table.problems.isEmpty()); // the tests read the same table and name any problem
    return table.presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    // The requested name is trimmed but the table's names are not. The first match is returned,
    // pointing into the static table, so it stays valid for the program's lifetime.
    for (const auto& entry : factoryPresets())
        if (entry.preset.name.equalsIgnoreCase (name.trim()))
            return &entry;

    return nullptr;
}
} // namespace Kestrin
