/*
 * Adds bank and comment statements for the presets a manifest already lists, using each preset's
 * category and intent from an XML factory preset table. Regular expressions first map each
 * manifest preset's label to its URI. The table's Category and Preset elements are then walked in
 * document order. A Category opens a bank that every later Preset joins, and each Preset is looked
 * up by name. A name missing from the manifest, a preset before any category, or a count that
 * differs from the manifest's throws std::runtime_error.
 */
#include "PresetNotes.h"

#include <cctype>
#include <map>
#include <regex>
#include <stdexcept>
#include <vector>

namespace Kestrin::Lv2
{
namespace
{
std::string decodeXmlText (std::string text)
{
    static const std::pair<const char*, const char*> entities[] {
        { "&quot;", "\"" }, { "&apos;", "'" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" }
    };

    // "&amp;" is decoded last so each entity is decoded only once: "&amp;lt;" becomes "&lt;" and
    // stays that way, where decoding "&amp;" first would go on to give "<".
    for (const auto& [entity, character] : entities)
        for (auto at = text.find (entity); at != std::string::npos; at = text.find (entity, at + 1))
            text.replace (at, std::char_traits<char>::length (entity), character);

    return text;
}

std::string turtleString (const std::string& text)
{
    std::string quoted = "\"";

    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';

        quoted += c;
    }

    return quoted + "\"";
}

std::map<std::string, std::string> attributesOf (const std::string& tag)
{
    static const std::regex attribute (R"re(([A-Za-z]+)\s*=\s*"([^"]*)")re");
    std::map<std::string, std::string> attributes;

    for (std::sregex_iterator it (tag.begin(), tag.end(), attribute), end; it != end; ++it)
        attributes[(*it)[1]] = decodeXmlText ((*it)[2]);

    return attributes;
}

std::string bankSlug (const std::string& category)
{
    std::string slug;

    // Each character that is not a letter or digit becomes its own hyphen, with runs kept: "Low &
    // High" gives "low---high".
    for (const auto c : category)
        slug += std::isalnum ((unsigned char) c) ? (char) std::tolower ((unsigned char) c) : '-';

    return slug;
}
} // namespace

std::string presetNotes (const std::string& manifest, const std::string& factoryPresetsXml)
{
    // JUCE writes each program as "<URI>\n\ta pset:Preset ;\n\tlv2:appliesTo <PLUGIN> ;\n\trdfs:label "NAME" ;".
    static const std::regex presetInManifest (R"re(<([^>]+)>\n\ta pset:Preset ;\n\tlv2:appliesTo <([^>]+)> ;\n\trdfs:label "([^"]*)")re");
    std::map<std::string, std::string> uriByName;
    std::string plugin;

    for (std::sregex_iterator it (manifest.begin(), manifest.end(), presetInManifest), end; it != end; ++it)
    {
        uriByName[(*it)[3]] = (*it)[1];
        // Each match overwrites the plug-in URI, so the last preset's lv2:appliesTo is the one
        // every bank URI is built from.
        plugin = (*it)[2];
    }

    static const std::regex element (R"(<(Category|Preset)\b([^>]*)>)");
    std::string notes, category, bankUri;
    int presets = 0;

    for (std::sregex_iterator it (factoryPresetsXml.begin(), factoryPresetsXml.end(), element), end; it != end; ++it)
    {
        auto attributes = attributesOf ((*it)[2]);

        if ((*it)[1] == "Category")
        {
            category = attributes["name"];
            bankUri = plugin + ":bank-" + bankSlug (category);
            notes += "\n<" + bankUri + ">\n\ta pset:Bank ;\n\trdfs:label " + turtleString (category) + " .\n";
            continue;
        }

        const auto found = uriByName.find (attributes["name"]);

        if (found == uriByName.end() || category.empty())
            throw std::runtime_error ("the factory preset \"" + attributes["name"] + "\" is not among the bundle's presets");

        notes += "\n<" + found->second + ">\n\trdfs:comment " + turtleString (attributes["intent"]) + " ;\n\tpset:bank <"
                 + bankUri + "> .\n";
        ++presets;
    }

    // Comparing against the map also catches manifest presets that the table leaves out: three
    // manifest presets and two table rows throw here.
    if (presets == 0 || presets != (int) uriByName.size())
        throw std::runtime_error ("the factory preset table and the bundle's presets do not match");

    return notes;
}
} // namespace Kestrin::Lv2
