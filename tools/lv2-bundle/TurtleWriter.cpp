/*
 * Builds the text of the four Turtle documents of an LV2 bundle (manifest, plug-in description, UI
 * description and presets) from the product info, the parameter table, the port layout and the
 * factory presets. Each public function returns a whole document on its own, starting with the
 * shared prefix block. Small helpers write one port or literal each. The documents agree through
 * shared URIs: presetUri numbers the same preset alike in manifest() and presets(), and the port
 * symbols in plugin() are the ones ui() asks to be notified about.
 */
#include "TurtleWriter.h"

#include "dsp/SaturationType.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ProductInfo.h"
#include "plugin/lv2/PortLayout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>
#include <vector>

namespace Kestrin::Lv2::Turtle
{
namespace
{
// Every other URI here (UI, port groups, banks, presets) is this URI plus a suffix.
const std::string pluginUri = Product::lv2Uri;
const std::string uiUri = pluginUri + ":UI";
constexpr const char* libraryName = "libKestrin.so";

constexpr const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                 "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Every float as the shortest decimal that reads back as the same float, never in exponent form.
std::string number (float value)
{
    char text[64];
    // Fixed format with no precision gives the shortest digits that read back as the same float:
    // 0.1f gives "0.1", and 20000.0f gives "20000", to which ".0" is added so the literal stays a
    // decimal. 64 characters hold the largest float's 39 integer digits.
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed);
    std::string result (text, written.ptr);

    if (result.find ('.') == std::string::npos)
        result += ".0";

    return result;
}

std::string quoted (std::string_view text)
{
    std::string result = "\"";

    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            result += '\\';

        // A raw newline cannot appear inside a double-quoted Turtle string, so it becomes a space.
        result += c == '\n' ? ' ' : c;
    }

    return result + "\"";
}

std::string slug (std::string_view text)
{
    std::string result;

    // This is the same rule as bankSlug in PresetNotes, so both give one bank URI for a category.
    // It also lowercases the names in description().
    for (const auto c : text)
        result += std::isalnum ((unsigned char) c) ? (char) std::tolower ((unsigned char) c) : '-';

    return result;
}

// "Stereo saturation: tape, tube, transistor and diode", from the list of characters.
std::string description()
{
    std::string words = "Stereo saturation: ";

    // The first name has no separator, the last gets " and ", the rest ", ": names x, y, z give
    // "x, y and z", and a single name stands alone.
    for (int i = 0; i < numSaturationTypes; ++i)
        words += (i == 0 ? "" : i == numSaturationTypes - 1 ? " and " : ", ") + slug (saturationTypeNames[(std::size_t) i].name);

    return words;
}

const char* unitOf (const Parameters::Spec& spec)
{
    const std::string_view unit = spec.unit;
    // Any other unit gives nullptr, and the port is then written without a units:unit line.
    return unit == "%" ? "units:pc" : unit == "dB" ? "units:db" : unit == "Hz" ? "units:hz" : nullptr;
}

std::string audioPort (std::uint32_t index, bool input, bool left)
{
    std::ostringstream port;
    // Symbols are numbered from 1 by the offset from the first port of the same direction:
    // Ports::inLeft gives "audio_in_1".
    const auto number = input ? index - Ports::inLeft + 1 : index - Ports::outLeft + 1;
    port << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:symbol \"audio_" << (input ? "in_" : "out_") << number << "\" ;\n"
         << "\t\tlv2:name \"" << (left ? "Left " : "Right ") << (input ? "In" : "Out") << "\" ;\n"
         << "\t\tpg:group <" << pluginUri << (input ? ":in" : ":out") << "> ;\n"
         << "\t\tlv2:designation pg:" << (left ? "left" : "right") << " ;\n\t]";
    return port.str();
}

std::string parameterPort (std::size_t tableIndex)
{
    using Kind = Parameters::Kind;
    const auto& spec = Parameters::table[tableIndex];
    std::ostringstream port;
    // The index comes from the port layout rather than the table position. The symbol is spec.id,
    // which ui() lists again for port notifications.
    port << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << Ports::parameter (tableIndex) << " ;\n"
         << "\t\tlv2:symbol " << quoted (spec.id) << " ;\n"
         << "\t\tlv2:name " << quoted (spec.name) << " ;\n"
         << "\t\tlv2:default " << number (spec.defaultValue) << " ;\n"
         << "\t\tlv2:minimum " << number (spec.start) << " ;\n"
         << "\t\tlv2:maximum " << number (spec.end) << " ;\n";

    if (const auto* unit = unitOf (spec))
        port << "\t\tunits:unit " << unit << " ;\n";

    // Unconnected, it plays its default.
    port << "\t\tlv2:portProperty lv2:connectionOptional ;\n";

    if (spec.kind == Kind::toggle)
        port << "\t\tlv2:portProperty lv2:toggled ;\n";

    if (spec.kind == Kind::choice)
    {
        // A choice's scale points take the values 0 to count - 1 in table order, each labelled
        // with its choice name: three choices give 0, 1 and 2.
        port << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";

        for (int i = 0; i < spec.choices.count; ++i)
            port << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (spec.choices[i]) << " ; rdf:value " << i << " ]";

        port << " ;\n";
    }

    // A skewed range of frequencies reads best on a logarithmic scale, as the panel shows it.
    if (spec.kind == Kind::number && spec.skew < 1.0f && spec.start > 0.0f)
        port << "\t\tlv2:portProperty pprop:logarithmic ;\n";

    port << "\t]";
    return port.str();
}

std::string eventPort (std::uint32_t index, bool input)
{
    std::ostringstream port;
    // pprop:notOnGUI tells hosts not to show these atom sequence ports as controls.
    port << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , atom:AtomPort ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:symbol \"" << (input ? "in" : "out") << "\" ;\n"
         << "\t\tlv2:name \"" << (input ? "In" : "Out") << "\" ;\n"
         << "\t\tatom:bufferType atom:Sequence ;\n"
         << "\t\tlv2:portProperty lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
    return port.str();
}

std::string latencyPort()
{
    std::ostringstream port;
    // Latency is reported as a whole number of frames from 0 to 1024.
    port << "[\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << Ports::latency << " ;\n"
         << "\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n"
         << "\t\tlv2:designation lv2:latency ;\n"
         << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1024 ;\n"
         << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
         << "\t\tunits:unit units:frame ;\n\t]";
    return port.str();
}

// The host's own switches: free-wheeling (offline) and its bypass.
std::string hostSwitchPort (std::uint32_t index, const char* symbol, const char* name, int defaultValue)
{
    std::ostringstream port;
    // The designation is lv2: followed by the symbol, so the symbol must be a term of the LV2 core
    // vocabulary. plugin() passes default 0 for freeWheeling (off) and 1 for enabled (on).
    port << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:symbol \"" << symbol << "\" ;\n\t\tlv2:name \"" << name << "\" ;\n"
         << "\t\tlv2:designation lv2:" << symbol << " ;\n"
         << "\t\tlv2:default " << defaultValue << " ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
         << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
    return port.str();
}

std::string meterPort (std::uint32_t meter)
{
    std::ostringstream port;
    // Meter ports sit at Ports::firstMeter plus their position in Ports::meters, range 0 to 2, and
    // use the same symbols that ui() lists.
    port << "[\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << Ports::firstMeter + meter << " ;\n"
         << "\t\tlv2:symbol " << quoted (Ports::meters[meter].symbol) << " ;\n"
         << "\t\tlv2:name " << quoted (Ports::meters[meter].name) << " ;\n"
         << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 2 ;\n"
         << "\t\tlv2:portProperty lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
    return port.str();
}

std::string presetUri (std::size_t index)
{
    // Numbering starts at 1, so index 0 gives ":preset1". manifest() and presets() both call this,
    // so the same index names the same preset in both files.
    return pluginUri + ":preset" + std::to_string (index + 1);
}
} // namespace

std::string manifest()
{
    std::ostringstream text;
    text << prefixes;
    // The plug-in and its UI share one library, and each statement points by rdfs:seeAlso to the
    // file that describes it.
    text << "<" << pluginUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << libraryName << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    text << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << libraryName << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";

    // Hosts list presets from the manifest and read their values when one is chosen.
    const auto& factory = factoryPresets();

    // Only each preset's label is written here. Its bank, comment and values are in presets.ttl
    // under the same URI.
    for (std::size_t i = 0; i < factory.size(); ++i)
        text << "\n<" << presetUri (i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label "
             << quoted (factory[i].preset.name.toStdString()) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";

    return text.str();
}

std::string plugin()
{
    std::ostringstream text;
    const std::string version = Product::version;
    // The version is read as major.minor.micro: "1.4.2" has dots at 1 and 3, so the minor version
    // is substr (2, 1) = "4" and the micro version is substr (4) = "2".
    const auto firstDot = version.find ('.');
    const auto secondDot = version.find ('.', firstDot + 1);

    text << prefixes;
    text << "<" << pluginUri << ":in>\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"in\" ;\n\trdfs:label \"Input\" .\n\n";
    // pg:source on the output group names the input group as the audio the output is derived from.
    text << "<" << pluginUri << ":out>\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:symbol \"out\" ;\n"
         << "\trdfs:label \"Output\" ;\n\tpg:source <" << pluginUri << ":in> .\n\n";

    text << "<" << pluginUri << ">\n"
         << "\ta lv2:Plugin , lv2:DistortionPlugin , doap:Project ;\n"
         << "\tdoap:name " << quoted (Product::name) << " ;\n"
         << "\tdoap:description " << quoted (description()) << " ;\n"
         << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << quoted (Product::company) << " ;\n\t] ;\n"
         << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted (version) << " ;\n\t] ;\n"
         << "\tlv2:minorVersion " << version.substr (firstDot + 1, secondDot - firstDot - 1) << " ;\n"
         << "\tlv2:microVersion " << version.substr (secondDot + 1) << " ;\n"
         << "\tlv2:requiredFeature urid:map ;\n"
         << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tui:ui <" << uiUri << "> ;\n"
         << "\tpg:mainInput <" << pluginUri << ":in> ;\n"
         << "\tpg:mainOutput <" << pluginUri << ":out> ;\n"
         << "\tlv2:port " << audioPort (Ports::inLeft, true, true) << " , " << audioPort (Ports::inRight, true, false) << " , "
         << audioPort (Ports::outLeft, false, true) << " , " << audioPort (Ports::outRight, false, false) << " , "
         << eventPort (Ports::eventsIn, true) << " , " << eventPort (Ports::eventsOut, false) << " , " << latencyPort() << " , "
         << hostSwitchPort (Ports::freeWheeling, "freeWheeling", "Free Wheeling", 0) << " , "
         << hostSwitchPort (Ports::enabled, "enabled", "Enabled", 1);

    for (std::uint32_t i = 0; i < Ports::numMeters; ++i)
        text << " , " << meterPort (i);

    for (std::size_t i = 0; i < Parameters::table.size(); ++i)
        text << " , " << parameterPort (i);

    text << " .\n";
    return text.str();
}

std::string ui()
{
    std::ostringstream text;
    text << prefixes;
    text << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << libraryName << "> ;\n"
         << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
         << "\tlv2:optionalFeature ui:resize ;\n"
         << "\tlv2:extensionData ui:idleInterface , ui:resize";

    // Every control port's value reaches the editor: the parameters and the meters.
    std::vector<std::string> symbols;

    // The symbols are gathered exactly as plugin() writes them, spec.id and each meter's symbol,
    // so every notification names an existing control port.
    for (const auto& spec : Parameters::table)
        symbols.emplace_back (spec.id);

    for (const auto& meter : Ports::meters)
        symbols.emplace_back (meter.symbol);

    text << " ;\n\tui:portNotification ";

    // One notification per symbol, each delivered to the UI as a plain float under
    // ui:floatProtocol.
    for (std::size_t i = 0; i < symbols.size(); ++i)
        text << (i > 0 ? " , " : "") << "[\n\t\tui:plugin <" << pluginUri << "> ;\n\t\tlv2:symbol " << quoted (symbols[i])
             << " ;\n\t\tui:protocol ui:floatProtocol ;\n\t]";

    text << " .\n";
    return text.str();
}

std::string presets()
{
    std::ostringstream text;
    text << prefixes;
    const auto& factory = factoryPresets();
    // Holds the categories already declared, so each bank statement is written once, just before
    // the first preset of its category. The bank URI is still computed for every preset so that
    // pset:bank can name it.
    std::vector<std::string> banks;

    for (std::size_t i = 0; i < factory.size(); ++i)
    {
        const auto& preset = factory[i].preset;
        const auto category = preset.category.toStdString();
        const auto bankUri = pluginUri + ":bank-" + slug (category);

        if (std::find (banks.begin(), banks.end(), category) == banks.end())
        {
            banks.push_back (category);
            text << "<" << bankUri << ">\n\ta pset:Bank ;\n\trdfs:label " << quoted (category) << " .\n\n";
        }

        text << "<" << presetUri (i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label " << quoted (preset.name.toStdString()) << " ;\n"
             << "\trdfs:comment " << quoted (preset.intent.toStdString()) << " ;\n"
             << "\tpset:bank <" << bankUri << "> ;\n\tlv2:port ";

        // The parameters presets carry; the session's switches (bypass) stay as they are.
        bool first = true;

        // Values are taken by table position p, so preset.values is indexed like
        // Parameters::table. Rows that are not isInPresets are skipped, and first decides whether
        // a comma goes before the next port.
        for (std::size_t p = 0; p < Parameters::table.size(); ++p)
        {
            if (! Parameters::table[p].isInPresets())
                continue;

            text << (first ? "" : " , ") << "[\n\t\tlv2:symbol " << quoted (Parameters::table[p].id) << " ;\n\t\tpset:value "
                 << number (preset.values[p]) << " ;\n\t]";
            first = false;
        }

        text << " .\n\n";
    }

    return text.str();
}
} // namespace Kestrin::Lv2::Turtle
