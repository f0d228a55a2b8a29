// Settings files written by earlier versions, kept byte for byte as they were written: a saved
// state with both A/B slots, a user preset and the factory table (version 1), and a saved state
// of version 2, the last before the quality. Every version from now on must load each of them
// to the same settings, and read files that lack a parameter.
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserPresets.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
namespace ID = Kestrin::Parameters::ID;

const juce::File fixtures { KESTRIN_FIXTURES_DIR };

// The parameters a case names, the rest as a file of that version sounded without them (their
// defaults, but the render quality before it existed: "As Quality").
Kestrin::ParameterValues valuesWith (const std::map<std::string, float>& changes,
                                     int fileVersion = Kestrin::Parameters::settingsFormatVersion)
{
    Kestrin::ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Kestrin::Parameters::table[i].valueBefore (fileVersion);

    for (const auto& [id, value] : changes)
        values[(size_t) Kestrin::indexOfParameter (id)] = value;

    return values;
}

void restore (KestrinAudioProcessor& processor, const juce::MemoryBlock& block)
{
    ASSERT_TRUE (processor.restoreState (block.getData(), (int) block.getSize()));
}

juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Drops every entry (PARAM or SETTING) for one parameter from an XML text.
juce::String without (const juce::String& xmlText, const char* parameterID)
{
    auto xml = juce::parseXML (xmlText);
    std::function<void (juce::XmlElement&)> drop = [&] (juce::XmlElement& element)
    {
        juce::Array<juce::XmlElement*> gone;

        for (auto* child : element.getChildIterator())
        {
            if (child->getStringAttribute ("id") == parameterID)
                gone.add (child);
            else
                drop (*child);
        }

        for (auto* child : gone)
            element.removeChildElement (child, true);
    };
    drop (*xml);
    return xml->toString();
}

const Kestrin::ParameterValues slotA = valuesWith (
    { { ID::drive, 70.0f }, { ID::warmth, 20.0f }, { ID::saturationType, 2.0f }, { ID::mix, 50.0f }, { ID::outputGain, -6.0f } },
    1);
const Kestrin::ParameterValues slotB = valuesWith ({ { ID::drive, 45.5f },
                                                     { ID::warmth, 60.0f },
                                                     { ID::saturationType, 1.0f },
                                                     { ID::mix, 80.0f },
                                                     { ID::outputGain, -2.5f },
                                                     { ID::highCut, 9000.0f },
                                                     { ID::lowCut, 60.0f },
                                                     { ID::subProtection, 0.0f },
                                                     { ID::bypass, 1.0f } },
                                                   1);
const Kestrin::ParameterValues warmKeys = valuesWith ({ { ID::drive, 35.0f },
                                                        { ID::warmth, 70.0f },
                                                        { ID::saturationType, 1.0f },
                                                        { ID::mix, 65.0f },
                                                        { ID::outputGain, -1.5f },
                                                        { ID::highCut, 12000.0f },
                                                        { ID::lowCut, 40.0f } });
} // namespace

TEST (EarlierSettingsFiles, LoadAsTheyWereSaved)
{
    struct Case
    {
        const char* file;
        std::function<void (const juce::File&)> check;
    };

    const Case cases[] {
        // Slot B active and bypassed, the panel at 150 %, slot A from a factory preset.
        { "two-slots.state", [] (const juce::File& file)
          {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        KestrinAudioProcessor processor;
        restore (processor, block);
        auto& presets = processor.getPresetManager();
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), slotB);
        EXPECT_EQ (presets.getActiveSlot(), 1);
        EXPECT_EQ (presets.getCurrentName(), "Default");
        EXPECT_TRUE (presets.isModified());
        EXPECT_FLOAT_EQ (processor.getPanelScale(), 1.5f);

        presets.selectSlot (0);
        auto expectedA = slotA;
        expectedA[(size_t) Kestrin::indexOfParameter (ID::bypass)] = 1.0f; // the session's, kept
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), expectedA);
        EXPECT_EQ (presets.getCurrentName(), "Drum Smash");
        EXPECT_FALSE (presets.isModified());
         } },
        // Its bypass entry is from before presets left bypass alone: read, and not applied.
        { "warm keys.xml", [] (const juce::File& file)
          {
        const auto reading = Kestrin::readPresetFile (file);
        ASSERT_TRUE (reading.preset.has_value()) << reading.problem;
        EXPECT_EQ (reading.preset->name, "Warm Keys");

        KestrinAudioProcessor processor;
        processor.getPresetManager().load (*reading.preset);
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), warmKeys);
         } },
        { "FactoryPresets.xml", [] (const juce::File& file)
          {
        const auto table = Kestrin::parseFactoryPresets (file.loadFileAsString());
        EXPECT_TRUE (table.problems.isEmpty()) << table.problems.joinIntoString ("\n");
        const auto& current = Kestrin::factoryPresets();
        ASSERT_EQ (table.presets.size(), current.size());

        for (size_t i = 0; i < current.size(); ++i)
        {
            EXPECT_EQ (table.presets[i].preset.name, current[i].preset.name);
            EXPECT_TRUE (Kestrin::sameValues (table.presets[i].preset.values, current[i].preset.values,
                                              Kestrin::SettingScope::preset))
                << current[i].preset.name;
        }
         } },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = fixtures.getChildFile ("settings-v1").getChildFile (c.file);
        ASSERT_TRUE (file.existsAsFile());
        c.check (file);
    }
}

TEST (EarlierSettingsFiles, AParameterAFileLacksTakesItsDefault)
{
    // Warmth stands for any parameter a file does not know of: in a user preset, in an A/B slot
    // and in a saved state opened by a new instance.
    const auto fixture = [] (const char* name) { return fixtures.getChildFile ("settings-v1").getChildFile (name); };
    auto expectedKeys = warmKeys;
    expectedKeys[(size_t) Kestrin::indexOfParameter (ID::warmth)] = 25.0f;

    const auto preset = Kestrin::presetFromXml (*juce::parseXML (without (fixture ("warm keys.xml").loadFileAsString(),
                                                                          ID::warmth)));
    ASSERT_TRUE (preset.preset.has_value()) << preset.problem;
    EXPECT_EQ (preset.preset->values[(size_t) Kestrin::indexOfParameter (ID::warmth)], 25.0f);

    juce::MemoryBlock saved;
    ASSERT_TRUE (fixture ("two-slots.state").loadFileAsData (saved));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    KestrinAudioProcessor processor;
    restore (processor, stateBlock (without (text, ID::warmth)));
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::warmth)->load(), 25.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::drive)->load(), 45.5f) << "the rest as saved";

    processor.getPresetManager().selectSlot (0);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::warmth)->load(), 25.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ID::drive)->load(), 70.0f);
}

TEST (EarlierSettingsFiles, ParametersFromANewerVersionAreIgnored)
{
    const auto xml = juce::String ("<KestrinPreset version=\"9\" name=\"Later\">"
                                   "<PARAM id=\"drive\" value=\"40\"/><PARAM id=\"tapeHiss\" value=\"3\"/></KestrinPreset>");
    const auto reading = Kestrin::presetFromXml (*juce::parseXML (xml));
    ASSERT_TRUE (reading.preset.has_value()) << reading.problem;
    EXPECT_EQ (reading.preset->values, valuesWith ({ { ID::drive, 40.0f } }));

    KestrinAudioProcessor processor;
    restore (
        processor,
        stateBlock (
            "<Parameters version=\"9\"><PARAM id=\"drive\" value=\"40\"/><PARAM id=\"tapeHiss\" value=\"3\"/></Parameters>"));
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), valuesWith ({ { ID::drive, 40.0f } }));
}

TEST (SettingsFiles, CarryTheirVersionAndPresetsLeaveBypassOut)
{
    KestrinAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("version"), Kestrin::Parameters::settingsFormatVersion);

    const auto preset = Kestrin::presetToXml ({ "Mine", Kestrin::userCategory, {}, Kestrin::defaultValues() });
    EXPECT_EQ (preset->getIntAttribute ("version"), Kestrin::Parameters::settingsFormatVersion);
    EXPECT_EQ (preset->getChildByAttribute ("id", ID::bypass), nullptr);
    EXPECT_NE (preset->getChildByAttribute ("id", ID::drive), nullptr);
}

// The settings of the session rather than of the sound, each at a value other than its default.
struct SessionSetting
{
    const char* id;
    float value;
};

constexpr SessionSetting sessionSettings[] { { ID::quality, (float) Quality::Best },
                                             { ID::autoGain, 1.0f },
                                             { ID::renderQuality, 1.0f } };

TEST (EarlierSettingsFiles, StatesFromBeforeTheQualityAndAutoGainPlayAsTheyWereSaved)
{
    // They were saved in the only quality there was and without Auto Gain: an instance at Best
    // with Auto Gain on that restores one plays it in Standard without it, and renders it as it
    // plays ("As Quality"), with every other value as saved.
    struct Case
    {
        const char* file;
        Kestrin::ParameterValues expected;
    };

    const Case cases[] = {
        { "settings-v1/two-slots.state", slotB },
        { "settings-v2/diode-bypassed.state", valuesWith ({ { ID::drive, 45.0f },
                                                            { ID::warmth, 60.0f },
                                                            { ID::saturationType, 3.0f },
                                                            { ID::mix, 80.0f },
                                                            { ID::bypass, 1.0f } },
                                                          2) },
    };

    for (const auto& c : cases)
    {
        KestrinAudioProcessor processor;

        for (const auto& setting : sessionSettings)
        {
            auto& parameter = *processor.apvts.getParameter (setting.id);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (setting.value));
        }

        juce::MemoryBlock saved;
        ASSERT_TRUE (fixtures.getChildFile (c.file).loadFileAsData (saved)) << c.file;
        restore (processor, saved);
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), c.expected) << c.file;
    }
}

TEST (SettingsFiles, PresetsAndTheABSwitchLeaveTheQualityAndAutoGainAsTheyDoBypass)
{
    // Settings of the session: kept through a factory preset, a user preset's file and the A/B
    // switch, and saved with the state.
    for (const auto& setting : sessionSettings)
    {
        SCOPED_TRACE (setting.id);
        KestrinAudioProcessor processor;
        auto& parameter = *processor.apvts.getParameter (setting.id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (setting.value));
        const auto kept = [&] { return processor.apvts.getRawParameterValue (setting.id)->load() == setting.value; };

        processor.setCurrentProgram (3);
        EXPECT_TRUE (kept()) << "factory preset";
        processor.getPresetManager().selectSlot (1);
        EXPECT_TRUE (kept()) << "slot B";
        processor.getPresetManager().selectSlot (0);
        EXPECT_TRUE (kept()) << "slot A";

        const auto preset = Kestrin::presetToXml (
            { "Mine", Kestrin::userCategory, {}, Kestrin::captureValues (processor.apvts) });
        EXPECT_EQ (preset->getChildByAttribute ("id", setting.id), nullptr);

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        KestrinAudioProcessor restored;
        restore (restored, block);
        EXPECT_EQ (restored.apvts.getRawParameterValue (setting.id)->load(), setting.value);
    }
}
