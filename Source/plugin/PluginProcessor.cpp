#include "PluginProcessor.h"
#include "ProcessorHandOver.h"

#include "FactoryPresets.h"
#include "NumberText.h"
#include "PanelScale.h"
#include "ParameterText.h"
#include "gui/PluginEditor.h"
#include "StateBlock.h"

namespace
{
constexpr auto panelScaleAttribute = "panelScale";

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Kestrin::Parameters::Spec& spec)
{
    using Kestrin::Parameters::Kind;
    const juce::ParameterID id { spec.id, 1 };

    switch (spec.kind)
    {
        case Kind::choice:
        {
            juce::StringArray choices;

            for (auto* name : Kestrin::Parameters::characterNames)
                choices.add (name);

            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, choices, (int) spec.defaultValue);
        }

        case Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);

        case Kind::number:
        default:
        {
            // Hosts show and take the value with its unit, as the panel does.
            const juce::String unit (spec.unit);
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withLabel (unit)
                                        .withStringFromValueFunction ([unit] (float value, int)
                                                                      { return Kestrin::ParameterText::format (value, unit); })
                                        .withValueFromStringFunction ([unit, fallback = spec.defaultValue] (const juce::String& text)
                                                                      { return Kestrin::ParameterText::parse (text, unit).value_or (fallback); });
            return std::make_unique<juce::AudioParameterFloat> (
                id, spec.name, juce::NormalisableRange<float> { spec.start, spec.end, spec.interval, spec.skew, false },
                spec.defaultValue, attributes);
        }
    }
}

namespace ID = Kestrin::Parameters::ID;
using Kestrin::Parameters::indexOf;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : Kestrin::Parameters::table)
        layout.add (makeParameter (spec));

    return layout;
}

//==============================================================================
KestrinAudioProcessor::KestrinAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = apvts.getRawParameterValue (Kestrin::Parameters::table[i].id);
}

KestrinAudioProcessor::~KestrinAudioProcessor() = default;

const juce::String KestrinAudioProcessor::getName() const { return JucePlugin_Name; }

double KestrinAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KestrinAudioProcessor::acceptsMidi() const { return false; }
bool KestrinAudioProcessor::producesMidi() const { return false; }
bool KestrinAudioProcessor::isMidiEffect() const { return false; }

// The factory presets are the programs hosts list.
int KestrinAudioProcessor::getNumPrograms() { return juce::jmax (1, (int) Kestrin::factoryPresets().size()); }

int KestrinAudioProcessor::getCurrentProgram()
{
    const auto& presets = Kestrin::factoryPresets();
    const auto name = getPresetName();

    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].preset.name == name)
            return (int) i;

    return 0;
}

void KestrinAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = Kestrin::factoryPresets();

    if (juce::isPositiveAndBelow (index, (int) presets.size()))
        loadPreset (presets[(size_t) index].preset);
}

const juce::String KestrinAudioProcessor::getProgramName (int index)
{
    const auto& presets = Kestrin::factoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].preset.name : juce::String();
}

void KestrinAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KestrinAudioProcessor::loadPreset (const Kestrin::Preset& preset)
{
    {
        const Kestrin::SettingsHistory::Step step (history);
        Kestrin::applyValues (apvts, preset.values);
        const juce::ScopedLock lock (slotsLock);
        slots.presetLoaded (preset);
    }

    // Hosts that show the current program follow a load from the panel too.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

juce::String KestrinAudioProcessor::getPresetName() const
{
    const juce::ScopedLock lock (slotsLock);
    return slots.activeSlot().presetName;
}

void KestrinAudioProcessor::presetRenamed (const juce::String& newName)
{
    const juce::ScopedLock lock (slotsLock);
    slots.renameActivePreset (newName);
}

bool KestrinAudioProcessor::isPresetModified()
{
    const auto current = Kestrin::captureValues (apvts);
    const juce::ScopedLock lock (slotsLock);
    return ! Kestrin::sameValues (current, slots.activeSlot().presetValues);
}

int KestrinAudioProcessor::getActiveSlot() const
{
    const juce::ScopedLock lock (slotsLock);
    return slots.getActive();
}

void KestrinAudioProcessor::selectSlot (int slot)
{
    if (slot == getActiveSlot())
        return;

    const Kestrin::SettingsHistory::Step step (history);
    Kestrin::ParameterValues values;
    {
        const juce::ScopedLock lock (slotsLock);
        values = slots.switchTo (slot, Kestrin::captureValues (apvts));
    }
    Kestrin::applyValues (apvts, values);
}

void KestrinAudioProcessor::copyActiveSlotToOther()
{
    const auto current = Kestrin::captureValues (apvts);
    const juce::ScopedLock lock (slotsLock);
    slots.copyActiveToOther (current);
}

//==============================================================================
void KestrinAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock);
    engine.reset();
    setLatencySamples (engine.getLatencySamples());
    updateEngineParameters (currentValue<indexOf (ID::bypass)>() > 0.5f);
}

void KestrinAudioProcessor::releaseResources()
{
    engine.reset();
}

Kestrin::ParameterValues KestrinAudioProcessor::currentValues() const noexcept
{
    Kestrin::ParameterValues values {};

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = rawValues[i]->load();

    return values;
}

void KestrinAudioProcessor::updateEngineParameters (bool bypassed)
{
    engine.setDrive (currentValue<indexOf (ID::drive)>());
    engine.setWarmth (currentValue<indexOf (ID::warmth)>());
    // NaN from a misbehaving host would make the truncation undefined; the type then stays.
    if (const auto type = currentValue<indexOf (ID::saturationType)>(); ! std::isnan (type))
        engine.setSaturationType (static_cast<SaturationType> ((int) juce::jlimit (0.0f, 3.0f, type)));
    engine.setMix (currentValue<indexOf (ID::mix)>());
    engine.setOutputGain (currentValue<indexOf (ID::outputGain)>());
    engine.setHighCut (currentValue<indexOf (ID::highCut)>());
    engine.setLowCut (currentValue<indexOf (ID::lowCut)>());
    engine.setSubProtection (currentValue<indexOf (ID::subProtection)>() > 0.5f);
    // With the others, so that a start in bypass begins bypassed. One value per block: setting
    // the parameter's and then a host's forced bypass would restart the fade every block.
    engine.setBypass (bypassed);
}

void KestrinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, currentValue<indexOf (ID::bypass)>() > 0.5f);
}

void KestrinAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A host's own bypass where it cannot be ours (LV2's enabled port): our bypass path, so
    // that the latency, the cut filters and the 8 ms fade stay the same.
    process (buffer, true);
}

void KestrinAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    updateEngineParameters (bypassed);
    engine.process (buffer, bypassed);
}

bool KestrinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorParameter* KestrinAudioProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return apvts.getParameter (Kestrin::Parameters::ID::bypass);
}

//==============================================================================
bool KestrinAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* KestrinAudioProcessor::createEditor()
{
    return new KestrinAudioProcessorEditor (*this);
}

//==============================================================================
void KestrinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
    {
        if (const auto scale = panelScale.load(); scale > 0.0f)
            xml->setAttribute (panelScaleAttribute, Kestrin::PanelScale::toText (scale));

        {
            const juce::ScopedLock lock (slotsLock);
            xml->addChildElement (slots.toXml (Kestrin::captureValues (apvts)).release());
        }
        copyXmlToBinary (*xml, destData);
    }
}

void KestrinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool KestrinAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = Kestrin::parseStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    // The panel's size is the instance's, not a parameter: kept beside the tree, not in it. A state
    // without it (or with a size we cannot show) leaves the size as it is.
    const auto scale = Kestrin::PanelScale::parse (xml->getStringAttribute (panelScaleAttribute));
    xml->removeAttribute (panelScaleAttribute);

    // The A/B slots are ours to read, not the parameter tree's.
    std::unique_ptr<juce::XmlElement> slotsElement;

    if (auto* found = xml->getChildByName (Kestrin::SettingsSlots::tagName))
    {
        xml->removeChildElement (found, false);
        slotsElement.reset (found);
    }

    dropMalformedEntries (*xml);
    keepParametersTheStateLeavesOut (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    if (scale)
        panelScale = *scale;

    const juce::ScopedLock lock (slotsLock);

    // A state from before the slots, or with slots that do not read: B starts equal to A.
    if (slotsElement == nullptr || ! slots.restoreFrom (*slotsElement))
        slots.startFrom (Kestrin::captureValues (apvts));

    return true;
}

void KestrinAudioProcessor::dropMalformedEntries (juce::XmlElement& parameters)
{
    // A value that is not a plain finite number ("nan", "inf", text) would slip past the
    // parameters' clamping, and an element with a repeated attribute means two things at
    // once; such entries are dropped, so that their parameters keep their current values.
    auto isMalformed = [] (const juce::XmlElement& entry)
    {
        juce::StringArray names;

        for (int i = 0; i < entry.getNumAttributes(); ++i)
            if (! names.addIfNotAlreadyThere (entry.getAttributeName (i)))
                return true;

        if (! entry.hasAttribute ("value"))
            return false;

        return ! Kestrin::parseFiniteNumber (entry.getStringAttribute ("value")).has_value();
    };

    juce::Array<juce::XmlElement*> malformed;

    for (auto* entry : parameters.getChildIterator())
        if (isMalformed (*entry))
            malformed.add (entry);

    for (auto* entry : malformed)
        parameters.removeChildElement (entry, true);
}

void KestrinAudioProcessor::keepParametersTheStateLeavesOut (juce::XmlElement& parameters)
{
    // The tree would reset a parameter that has no entry, or an entry without a value, to its
    // default; a state that gives values for only some parameters is meant to change only those.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        auto* entry = parameters.getChildByAttribute ("id", ranged->getParameterID());

        if (entry == nullptr)
        {
            entry = parameters.createNewChildElement ("PARAM");
            entry->setAttribute ("id", ranged->getParameterID());
        }

        if (! entry->hasAttribute ("value"))
            entry->setAttribute ("value", ranged->convertFrom0to1 (ranged->getValue()));
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrinAudioProcessor();
    Kestrin::ProcessorHandOver::offer (*processor);
    return processor;
}
