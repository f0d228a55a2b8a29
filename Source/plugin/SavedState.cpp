#include "SavedState.h"

#include "NumberText.h"
#include "PanelScale.h"
#include "StateBlock.h"

namespace Kestrin::SavedState
{
namespace
{
constexpr auto panelScaleAttribute = "panelScale";
constexpr auto versionAttribute = "version";
// The parameter tree's type, the block's root element.
constexpr auto rootTag = "Parameters";

// A value that is not a plain finite number ("nan", "inf", text) would slip past the parameters'
// clamping, and an element with a repeated attribute means two things at once; such entries are
// dropped, so that their parameters are treated as left out.
void dropMalformedEntries (juce::XmlElement& root)
{
    auto isMalformed = [] (const juce::XmlElement& entry)
    {
        juce::StringArray names;

        for (int i = 0; i < entry.getNumAttributes(); ++i)
            if (! names.addIfNotAlreadyThere (entry.getAttributeName (i)))
                return true;

        if (! entry.hasAttribute ("value"))
            return false;

        return ! parseFiniteNumber (entry.getStringAttribute ("value")).has_value();
    };

    juce::Array<juce::XmlElement*> malformed;

    for (auto* entry : root.getChildIterator())
        if (isMalformed (*entry))
            malformed.add (entry);

    for (auto* entry : malformed)
        root.removeChildElement (entry, true);
}

// The tree would reset a parameter that has no entry, or an entry without a value, to its
// default; a block that gives values for only some parameters is meant to change only those.
// A parameter newer than the block is the exception: the block's version sounded as its default.
void fillInLeftOutParameters (juce::XmlElement& root, int blockVersion, juce::AudioProcessorValueTreeState& parameters)
{
    for (const auto& spec : Parameters::table)
    {
        auto* parameter = parameters.getParameter (spec.id);

        if (parameter == nullptr)
            continue;

        auto* entry = root.getChildByAttribute ("id", spec.id);

        if (entry == nullptr)
        {
            entry = root.createNewChildElement ("PARAM");
            entry->setAttribute ("id", spec.id);
        }

        if (! entry->hasAttribute ("value"))
            entry->setAttribute ("value", spec.since > blockVersion ? spec.valueBefore (blockVersion)
                                                                    : parameter->convertFrom0to1 (parameter->getValue()));
    }
}

int versionOf (const juce::XmlElement& root)
{
    const auto version = parseFiniteNumber (root.getStringAttribute (versionAttribute));
    return version && *version >= 1.0 ? (int) *version : 1;
}
} // namespace

void write (juce::AudioProcessorValueTreeState& parameters, const PresetManager& presets, float panelScale,
            juce::MemoryBlock& destination)
{
    const auto state = parameters.copyState();
    const auto xml = state.createXml();

    if (xml == nullptr)
        return;

    xml->setAttribute (versionAttribute, Parameters::settingsFormatVersion);

    if (panelScale > 0.0f)
        xml->setAttribute (panelScaleAttribute, PanelScale::toText (panelScale));

    xml->addChildElement (presets.slotsToXml().release());
    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

Restored restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters, PresetManager& presets)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return {};

    Restored restored;
    restored.ours = true;

    // The panel's size and the version describe the block, not a parameter: kept out of the tree.
    restored.panelScale = PanelScale::parse (xml->getStringAttribute (panelScaleAttribute));
    const auto version = versionOf (*xml);
    xml->removeAttribute (panelScaleAttribute);
    xml->removeAttribute (versionAttribute);

    // The A/B slots are the preset manager's to read, not the parameter tree's.
    std::unique_ptr<juce::XmlElement> slotsElement;

    if (auto* found = xml->getChildByName (SettingsSlots::tagName))
    {
        xml->removeChildElement (found, false);
        slotsElement.reset (found);
    }

    dropMalformedEntries (*xml);
    fillInLeftOutParameters (*xml, version, parameters);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    presets.restoreSlots (slotsElement.get());
    return restored;
}

void write (const ParameterValues& values, const juce::XmlElement* slots, float panelScale, juce::MemoryBlock& destination)
{
    juce::XmlElement root (rootTag);
    root.setAttribute (versionAttribute, Parameters::settingsFormatVersion);

    if (panelScale > 0.0f)
        root.setAttribute (panelScaleAttribute, PanelScale::toText (panelScale));

    writeValues (values, root);

    if (slots != nullptr)
        root.addChildElement (new juce::XmlElement (*slots));

    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

std::optional<Contents> read (const void* data, int sizeInBytes, const ParameterValues& current)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
        return std::nullopt;

    const auto version = versionOf (*xml);
    auto fallback = current;

    for (std::size_t i = 0; i < fallback.size(); ++i)
        if (Parameters::table[i].since > version)
            fallback[i] = Parameters::table[i].valueBefore (version);

    Contents contents;
    contents.values = readValues (*xml, "PARAM", fallback).values;
    contents.panelScale = PanelScale::parse (xml->getStringAttribute (panelScaleAttribute));

    if (auto* slots = xml->getChildByName (SettingsSlots::tagName))
        contents.slots = std::make_unique<juce::XmlElement> (*slots);

    return contents;
}
} // namespace Kestrin::SavedState
