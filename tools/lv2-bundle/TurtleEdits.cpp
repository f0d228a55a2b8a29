#include "TurtleEdits.h"

#include "plugin/ParameterTable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

namespace Kestrin::Lv2
{
namespace
{
std::string replaceOnce (const std::string& text, const std::string& from, const std::string& to, const char* what)
{
    const auto position = text.find (from);

    if (position == std::string::npos)
        throw std::runtime_error (std::string ("cannot find ") + what);

    return text.substr (0, position) + to + text.substr (position + from.size());
}

std::string formatNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

std::string legalSymbol (std::string text)
{
    for (auto& c : text)
        if (! (std::isalnum ((unsigned char) c) || c == '_'))
            c = '_';

    if (text.empty() || std::isdigit ((unsigned char) text.front()))
        text.insert (0, "_");

    return text;
}

// JUCE writes scale points as normalised values (i / (n - 1) for point i of n, to six
// digits) while the parameter's minimum, maximum and the values it exchanges with the
// host are in plain units.
std::string scalePointsInPlainUnits (const std::string& block)
{
    static const std::regex limits (R"(lv2:minimum ([-0-9.eE+]+) ;\s*lv2:maximum ([-0-9.eE+]+))");
    static const std::regex value (R"(rdf:value ([-0-9.eE+]+) ;)");
    std::smatch range;

    if (block.find ("lv2:scalePoint") == std::string::npos || ! std::regex_search (block, range, limits))
        return block;

    const auto minimum = std::stod (range[1]);
    const auto maximum = std::stod (range[2]);
    const std::vector<std::smatch> points (std::sregex_iterator (block.begin(), block.end(), value),
                                           std::sregex_iterator());
    const auto lastIndex = (double) points.size() - 1.0;
    std::string result;
    auto copied = block.cbegin();

    for (std::size_t i = 0; i < points.size(); ++i)
    {
        auto normalised = std::stod (points[i][1]);

        // Evenly spaced steps are restored exactly, so a choice's points land on whole numbers.
        if (lastIndex > 0.0 && std::abs (normalised - (double) i / lastIndex) < 1.0e-5)
            normalised = (double) i / lastIndex;

        result.append (copied, points[i][0].first);
        result += "rdf:value " + formatNumber (minimum + normalised * (maximum - minimum)) + " ;";
        copied = points[i][0].second;
    }

    result.append (copied, block.cend());
    return result;
}

const Kestrin::Parameters::Spec* findSpec (const std::string& id)
{
    const auto index = Kestrin::Parameters::indexOf (id);
    return index >= 0 ? &Kestrin::Parameters::table[(std::size_t) index] : nullptr;
}

// The parameter's unit, from the one table of parameters, as the LV2 units vocabulary names it.
std::string unitStatement (const Kestrin::Parameters::Spec& spec)
{
    const std::string unit = spec.unit;
    const char* lv2Unit = unit == "%" ? "pc" : unit == "dB" ? "db" : unit == "Hz" ? "hz" : nullptr;
    return lv2Unit != nullptr ? std::string ("\tunits:unit units:") + lv2Unit + " ;\n" : std::string();
}

// The character is a whole number and the switches are on or off: hosts then offer a list
// and toggles instead of sliders, and the plug-in reports their values in these types.
std::string typedRange (std::string block, const Kestrin::Parameters::Spec& spec)
{
    using Kind = Kestrin::Parameters::Kind;

    if (spec.kind == Kind::number)
        return block;

    return replaceOnce (block, "\trdfs:range atom:Float ;",
                        spec.kind == Kind::choice ? "\trdfs:range atom:Int ;" : "\trdfs:range atom:Bool ;",
                        "a parameter's range in dsp.ttl");
}

std::string finishParameter (const std::string& block)
{
    static const std::regex header (R"(^plug:(\S+)\n\ta lv2:Parameter ;\n)");
    static const std::regex portProperty (R"(\t ;\n\tlv2:portProperty [^;]*;\n)");
    std::smatch match;

    if (! std::regex_search (block, match, header))
        return block;

    const auto* spec = findSpec (match[1]);

    if (spec == nullptr)
        throw std::runtime_error ("dsp.ttl has a parameter that the plug-in does not: " + match[1].str());

    auto result = match[0].str() + "\tlv2:symbol \"" + legalSymbol (match[1]) + "\" ;\n" + unitStatement (*spec)
                  + match.suffix().str();
    // lv2:portProperty describes ports only; the scale points already say the values are a fixed set.
    result = std::regex_replace (result, portProperty, " ;\n");
    return typedRange (scalePointsInPlainUnits (result), *spec);
}
} // namespace

std::string finishManifest (std::string manifest)
{
    // The one unnamed program is no preset a user can choose: hosts would list an empty entry.
    static const std::regex unnamedPreset (
        R"(<[^>]+>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>]+> ;\n\trdfs:label "" ;\n\tstate:state \[[^\]]*\] \.\n\n?)");
    manifest = std::regex_replace (manifest, unnamedPreset, "");

    static const std::regex programProperty (R"(state:state \[ <([^>]+)> )");
    std::smatch match;

    if (! std::regex_search (manifest, match, programProperty))
        return manifest; // no presets, nothing to declare

    return manifest + "\n<" + match[1].str() + ">\n" +
           "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
           "\trdfs:label \"Program\" ;\n"
           "\trdfs:comment \"Index of the program that a preset selects.\" .\n";
}

std::string finishDsp (std::string dsp)
{
    dsp = replaceOnce (dsp, "\ta lv2:Plugin ;\n\tdoap:name",
                       "\ta lv2:Plugin , lv2:DistortionPlugin , doap:Project ;\n\tdoap:name",
                       "the plug-in's class in dsp.ttl");

    // JUCE leaves the maintainer's links empty when no web site or e-mail is configured.
    for (const auto* empty : {"\t\tfoaf:homepage <> ;\n", "\t\tfoaf:mbox <> ;\n"})
        if (const auto position = dsp.find (empty); position != std::string::npos)
            dsp.erase (position, std::char_traits<char>::length (empty));

    std::string result;
    std::size_t start = 0;
    int parameters = 0;

    // Statements are separated by blank lines.
    while (start < dsp.size())
    {
        auto end = dsp.find ("\n\n", start);
        end = end == std::string::npos ? dsp.size() : end + 2;
        const auto block = dsp.substr (start, end - start);
        const auto finished = finishParameter (block);
        parameters += finished != block ? 1 : 0;
        result += finished;
        start = end;
    }

    if (parameters == 0)
        throw std::runtime_error ("found no parameters in dsp.ttl");

    return result;
}

std::string finishUi (std::string ui)
{
    // ui:noUserResize is a feature, not extension data; opts:interface is extension data, not a feature.
    ui = replaceOnce (ui, "\t\tui:noUserResize ,\n\t\tui:resize ;", "\t\tui:resize ;",
                      "the UI's extension data in ui.ttl");
    ui = replaceOnce (ui, " ,\n\t\topts:interface ,\n\t\topts:options ;", " ,\n\t\topts:options ;",
                      "the UI's optional features in ui.ttl");
    return ui;
}
} // namespace Kestrin::Lv2
