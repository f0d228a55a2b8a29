/*
 * Tests the processor's preset features: the factory preset table parsed from embedded XML and
 * held to the figures it states, the programs hosts list, user presets kept in a folder, the undo
 * history, the A/B slots, and how the preset manager follows changes. The helpers render audio
 * through a processor at 48 kHz in 512-sample blocks and measure its level, harmonic distortion
 * and tone. `drag` imitates the editor's gestures. Most tests build a fresh processor so nothing
 * carries between them, and each user preset test gets a folder of its own that the fixture
 * deletes afterwards.
 */
#include "DemoClip.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserPresets.h"

#include "support/PlainSettings.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>

#include <numeric>
#include <thread>

namespace
{
using Kestrin::ParameterValues;
namespace ID = Kestrin::Parameters::ID;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// One RMS over every channel and sample together, summed in double.
double rmsOf (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (ch, i));

    return std::sqrt (sum / (buffer.getNumChannels() * buffer.getNumSamples()));
}

// Each render prepares the processor and releases it afterwards. Calling it several times on one
// processor, as thdPercent and toneDb do, therefore starts each render with its own prepare.
void render (KestrinAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    // The MIDI buffer stays empty; blocks are at most 512 samples long.
    KestrinTest::processInBlocks (buffer, blockSize,
                                  [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    processor.releaseResources();
}

// Harmonics 2 to 9 of a 1 kHz sine at -12 dBFS, in percent of the fundamental, once settled.
double thdPercent (KestrinAudioProcessor& processor)
{
    // One second of stereo sine at -12 dBFS, a gain of about 0.251.
    auto sine = KestrinTest::makeSine (2, (int) sampleRate, 1000.0, sampleRate, juce::Decibels::decibelsToGain (-12.0f));
    render (processor, sine);
    // The first half second is skipped so that smoothing and filters have settled before
    // measuring.
    const auto* settled = sine.getReadPointer (0) + (int) sampleRate / 2;
    const auto length = (int) sampleRate / 2; // 500 whole periods
    double harmonics = 0.0;

    // toneAt gives a complex amplitude, and std::norm is its squared magnitude. Harmonics 2 to 9
    // reach 9 kHz, well under the 24 kHz Nyquist frequency.
    for (int k = 2; k <= 9; ++k)
        harmonics += std::norm (KestrinTest::toneAt (settled, length, 1000.0 * k, sampleRate));

    // The root of the summed powers over the fundamental, in percent. Harmonics totalling 0.01 of
    // the fundamental's amplitude give 1%.
    return 100.0 * std::sqrt (harmonics) / std::abs (KestrinTest::toneAt (settled, length, 1000.0, sampleRate));
}

// The gain at `frequency` for a sine at -18 dBFS, in dB against the gain at 1 kHz: the tone a
// preset gives, its cuts and warmth, measured where the drive colours it least.
double toneDb (KestrinAudioProcessor& processor, double frequency)
{
    // Each call renders its own second of sine through the same processor. The gain is the
    // measured amplitude divided by the input amplitude.
    const auto gainAt = [&processor] (double f)
    {
        const auto amplitude = juce::Decibels::decibelsToGain (-18.0f);
        auto sine = KestrinTest::makeSine (2, (int) sampleRate, f, sampleRate, amplitude);
        render (processor, sine);
        const auto* settled = sine.getReadPointer (0) + (int) sampleRate / 2;
        return std::abs (KestrinTest::toneAt (settled, (int) sampleRate / 2, f, sampleRate)) / amplitude;
    };

    // A ratio of two gains, so a level change common to both frequencies cancels. A gain of 0.5 at
    // 100 Hz against 1.0 at 1 kHz gives -6.02 dB.
    return juce::Decibels::gainToDecibels (gainAt (frequency) / gainAt (1000.0));
}

// Starts from the defaults and writes each listed plain value at its parameter's index, so
// unlisted parameters keep their defaults.
ParameterValues valuesWith (std::initializer_list<KestrinTest::PlainSetting> settings)
{
    auto values = Kestrin::defaultValues();

    for (const auto& s : settings)
        values[(size_t) Kestrin::indexOfParameter (s.id)] = s.plain;

    return values;
}

// A folder of user presets that disappears with the test.
struct UserPresetFolder : public ::testing::Test
{
    // Provides a unique path only; the folder itself is created by the first save that succeeds.
    juce::TemporaryFile folderName;
    // Members are initialised in declaration order, so this reads folderName after it exists and
    // presets uses folder after it is set. Reordering these three would break that.
    juce::File folder = folderName.getFile();
    Kestrin::UserPresets presets { folder };

    // Removes the folder and everything the test wrote into it.
    ~UserPresetFolder() override { folder.deleteRecursively(); }

    Kestrin::Preset preset (const juce::String& name, ParameterValues values)
    {
        // A user-category preset with the third field left empty.
        return { name, Kestrin::userCategory, {}, values };
    }
};
} // namespace

//==============================================================================
TEST (FactoryPresets, AboutFifteenInCategoriesEachWithAnIntentAndANameOfItsOwn)
{
    // The table as embedded in the binary, parsed the same way the plug-in reads it.
    const auto table = Kestrin::parseFactoryPresets (juce::String::fromUTF8 (BinaryData::FactoryPresets_xml,
                                                                             BinaryData::FactoryPresets_xmlSize));
    EXPECT_TRUE (table.problems.isEmpty()) << table.problems.joinIntoString ("\n");
    // The parsed table and factoryPresets() must agree in count, so the figures checked below
    // belong to the presets the processor offers.
    ASSERT_EQ (table.presets.size(), Kestrin::factoryPresets().size());
    EXPECT_GE (table.presets.size(), 12u);
    EXPECT_LE (table.presets.size(), 20u);

    juce::StringArray categories, names;

    for (const auto& entry : table.presets)
    {
        categories.addIfNotAlreadyThere (entry.preset.category);
        names.add (entry.preset.name);
        // Each intent must be longer than 20 characters.
        EXPECT_GT (entry.preset.intent.length(), 20) << entry.preset.name;
    }

    EXPECT_GE (categories.size(), 5);
    // Passing true ignores case, so names that differ only in case count once and make the size
    // check fail.
    names.removeDuplicates (true);
    EXPECT_EQ (names.size(), (int) table.presets.size());
}

TEST (FactoryPresets, TableMistakesAreNamed)
{
    // Every attribute a preset needs. Each case below removes or changes exactly one of them.
    const juce::String complete = R"(satType="Tube" drive="20" warmth="30" mix="100" outputGain="0" lowCut="20"
                                     highCut="20000" subProtection="on" bypass="off" levelChangeDb="0" thdPercent="1" lowToneDb="0" highToneDb="0")";
    struct Case
    {
        const char* what;
        juce::String presets;
        const char* expectedProblem;
    };
    // Each expected problem names the preset by its quoted name. In the last case "A" and "a"
    // clash, and the problem is reported under the second one's name.
    const Case cases[] {
        { "no intent", "<Preset name=\"A\" " + complete + "/>", "\"A\": no intent" },
        { "drive out of range", "<Preset name=\"A\" intent=\"x\" " + complete.replace ("drive=\"20\"", "drive=\"120\"") + "/>",
          "\"A\": drive is missing or out of range" },
        { "unknown character", "<Preset name=\"A\" intent=\"x\" " + complete.replace ("Tube", "Valve") + "/>",
          "\"A\": satType is missing or out of range" },
        { "switch not on or off", "<Preset name=\"A\" intent=\"x\" " + complete.replace ("\"on\"", "\"1\"") + "/>",
          "\"A\": subProtection is missing or out of range" },
        { "no figures", "<Preset name=\"A\" intent=\"x\" " + complete.replace ("thdPercent=\"1\"", "") + "/>",
          "\"A\": needs its measured levelChangeDb, thdPercent, lowToneDb and highToneDb" },
        { "a name twice", "<Preset name=\"A\" intent=\"x\" " + complete + "/><Preset name=\"a\" intent=\"y\" " + complete + "/>",
          "\"a\": the name is used twice" },
    };

    for (const auto& c : cases)
    {
        // Each case is wrapped in the root and category elements, so only the preset itself is at
        // fault.
        const auto table = Kestrin::parseFactoryPresets ("<FactoryPresets><Category name=\"C\">" + c.presets
                                                         + "</Category></FactoryPresets>");
        // StringArray::contains matches whole elements, so the problem text must match exactly.
        EXPECT_TRUE (table.problems.contains (c.expectedProblem)) << c.what << ": " << table.problems.joinIntoString ("; ");
    }

    // A wrong root tag gives exactly one problem and nothing else.
    EXPECT_EQ (Kestrin::parseFactoryPresets ("<Presets/>").problems, juce::StringArray ("not a table of factory presets"));
}

// Each preset's name promises a loudness, a grit and a tone; the figures in the table are what it was
// chosen to do, and here it is held to them.
TEST (FactoryPresets, EachRendersFiniteBoundedAudioAtItsStatedLevelAndDistortion)
{
    const auto clip = Kestrin::makeDemoClip (sampleRate);
    const auto inputRms = rmsOf (clip);
    const auto& presets = Kestrin::factoryPresets();

    // A fresh processor for each program index, so no state from one preset reaches the next.
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& entry = presets[(size_t) i];
        KestrinAudioProcessor processor;
        processor.setCurrentProgram (i);

        auto audio = clip;
        render (processor, audio);
        ASSERT_TRUE (KestrinTest::allFinite (audio)) << entry.preset.name;
        // getMagnitude covers every channel; the peak must stay below full scale.
        EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f) << entry.preset.name << " clips";

        // The level change is in dB against the clip's input RMS and must be within 0.5 dB of the
        // table's figure.
        const auto levelChange = juce::Decibels::gainToDecibels (rmsOf (audio) / inputRms);
        EXPECT_NEAR (levelChange, entry.levelChangeDb, 0.5) << entry.preset.name;

        // These measurements run on the same processor after the clip; each one starts with its
        // own prepare in render.
        const auto thd = thdPercent (processor);
        // 15% of the stated figure plus 0.02: a stated 2% passes from 1.68% to 2.32%.
        EXPECT_NEAR (thd, entry.thdPercent, 0.15 * entry.thdPercent + 0.02) << entry.preset.name;
        // The tone at 100 Hz and at 8 kHz must each be within 1 dB of the table's figure.
        EXPECT_NEAR (toneDb (processor, 100.0), entry.lowToneDb, 1.0) << entry.preset.name;
        EXPECT_NEAR (toneDb (processor, 8000.0), entry.highToneDb, 1.0) << entry.preset.name;
    }
}

TEST (FactoryPresets, AreTheProgramsHostsList)
{
    KestrinAudioProcessor processor;
    const auto& presets = Kestrin::factoryPresets();
    // One program per factory preset, in the table's order.
    ASSERT_EQ (processor.getNumPrograms(), (int) presets.size());

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), presets[(size_t) i].preset.name);
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), i);
        EXPECT_EQ (processor.getPresetManager().getCurrentName(), presets[(size_t) i].preset.name);
        // Loading a program must set every value exactly to the preset's.
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), presets[(size_t) i].preset.values);
        // A preset that has just been loaded is not marked as modified.
        EXPECT_FALSE (processor.getPresetManager().isModified());
    }

    // Past the end: nothing changes.
    const auto before = Kestrin::captureValues (processor.apvts);
    // One past the end, then -1: both indices must leave every value as it was.
    processor.setCurrentProgram (processor.getNumPrograms());
    processor.setCurrentProgram (-1);
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), before);
    // An index out of range gives an empty name.
    EXPECT_TRUE (processor.getProgramName (processor.getNumPrograms()).isEmpty());

    // A single change away from the loaded preset marks it modified.
    KestrinTest::setPlain (processor, ID::drive, 99.0f);
    EXPECT_TRUE (processor.getPresetManager().isModified());
}

TEST (FactoryPresets, LoadingOneTellsTheHostEachChangeInsideAGesture)
{
    KestrinAudioProcessor processor;

    struct HostLog : juce::AudioProcessorListener
    {
        int gestureBegins = 0, gestureEnds = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            // A change counts 1 inside an open gesture and 1000 outside one. A single stray change
            // therefore pushes the total far from the number of changed values.
            changes += gestureBegins > gestureEnds ? 1 : 1000;
        }
        // This override does nothing; only parameter changes and gestures are counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
    } host;

    processor.addListener (&host);
    processor.setCurrentProgram (2);
    // Removed before checking, so nothing after the load adds to the counts.
    processor.removeListener (&host);

    const auto& values = Kestrin::factoryPresets()[2].preset.values;
    const auto defaults = Kestrin::defaultValues();
    // Counts the positions where the preset's value differs from the default: plus adds up the
    // results of not_equal_to. A preset differing from the defaults in drive and mix gives 2, and
    // unchanged values must cause no gesture at all.
    const auto changed = (int) std::inner_product (values.begin(), values.end(), defaults.begin(), 0, std::plus<>(),
                                                   std::not_equal_to<>());
    EXPECT_EQ (host.gestureBegins, changed);
    EXPECT_EQ (host.gestureEnds, changed);
    EXPECT_EQ (host.changes, changed) << "a change outside a gesture counts 1000";
}

//==============================================================================
TEST_F (UserPresetFolder, SaveListFindRenameAndDelete)
{
    // Bypass is the session's: a preset leaves it out and reads back with its default.
    const auto values = valuesWith ({ { ID::drive, 33.3f }, { ID::saturationType, 3.0f }, { ID::highCut, 8123.4f } });
    // The copy that is saved has bypass on; `values` keeps the default, which is what must read
    // back.
    auto bypassed = values;
    bypassed[(size_t) Kestrin::indexOfParameter (ID::bypass)] = 1.0f;
    // save returns an empty string on success and a message otherwise; false means an existing
    // name is not replaced.
    EXPECT_EQ (presets.save (preset ("Kick Crunch", bypassed), false), "");
    EXPECT_TRUE (presets.fileFor ("Kick Crunch").existsAsFile());
    // The file's text must not mention the bypass ID at all.
    EXPECT_FALSE (presets.fileFor ("Kick Crunch").loadFileAsString().contains (ID::bypass));

    const auto listing = presets.list();
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_TRUE (listing.skipped.isEmpty());
    EXPECT_EQ (listing.presets[0].name, "Kick Crunch");
    EXPECT_EQ (listing.presets[0].category, Kestrin::userCategory);
    EXPECT_EQ (listing.presets[0].values, values);

    // Save as an existing name asks first; replacing is explicit.
    const auto other = valuesWith ({ { ID::mix, 40.0f } });
    // Names clash regardless of case, so "kick crunch" is refused while replacing is off.
    EXPECT_EQ (presets.save (preset ("kick crunch", other), false), "a user preset named \"kick crunch\" already exists");
    // find also ignores case; the refused save left the first values in place.
    EXPECT_EQ (presets.find ("KICK CRUNCH")->values, values);
    // With replace on, the same name overwrites the file.
    EXPECT_EQ (presets.save (preset ("Kick Crunch", other), true), "");
    EXPECT_EQ (presets.find ("Kick Crunch")->values, other);

    EXPECT_EQ (presets.rename ("Kick Crunch", "Kick Fuzz"), "");
    EXPECT_FALSE (presets.find ("Kick Crunch").has_value());
    EXPECT_EQ (presets.find ("Kick Fuzz")->values, other);
    // A rename that changes only the case is allowed even though the names clash regardless of
    // case.
    EXPECT_EQ (presets.rename ("Kick Fuzz", "kick FUZZ"), ""); // only the letter case
    // The stored name takes the new case.
    EXPECT_EQ (presets.find ("kick fuzz")->name, "kick FUZZ");

    EXPECT_EQ (presets.remove ("kick fuzz"), "");
    EXPECT_TRUE (presets.list().presets.empty());
    // Removing a name that is gone reports that name as it was given.
    EXPECT_EQ (presets.remove ("kick fuzz"), "there is no user preset named \"kick fuzz\"");
    EXPECT_EQ (presets.rename ("nothing", "x"), "there is no user preset named \"nothing\"");
}

TEST_F (UserPresetFolder, NamesThatCannotBeUsedAreRefusedWithNothingWritten)
{
    // The first factory preset's name, used in upper case to show that the clash ignores case.
    const auto factoryName = Kestrin::factoryPresets().front().preset.name;
    // The 65-character name is one over the limit of 64, and "default" in lower case still clashes
    // with "Default".
    const std::pair<juce::String, juce::String> cases[] {
        { "", "a preset needs a name" },
        { "two\nlines", "a preset name is one line without spaces at its ends" },
        { juce::String::repeatedString ("x", 65), "a preset name has at most 64 characters" },
        { factoryName.toUpperCase(), "\"" + factoryName.toUpperCase() + "\" is a factory preset; choose another name" },
        { "default", "\"default\" is the name of the settings Kestrin starts with; choose another name" },
    };

    // Even with replace on, each of these names is refused.
    for (const auto& [name, problem] : cases)
        EXPECT_EQ (presets.save (preset (name, Kestrin::defaultValues()), true), problem);

    // Every save was refused, so the folder was never created.
    EXPECT_FALSE (folder.exists());

    // A valid save creates the folder, so the renames below have a preset to work on.
    ASSERT_EQ (presets.save (preset ("Keep", Kestrin::defaultValues()), false), "");
    // Renames are held to the same name rules as saves.
    EXPECT_EQ (presets.rename ("Keep", factoryName), "\"" + factoryName + "\" is a factory preset; choose another name");
    EXPECT_EQ (presets.rename ("Keep", "Default"),
               "\"Default\" is the name of the settings Kestrin starts with; choose another name");
    // The refused renames leave the preset under its old name.
    EXPECT_TRUE (presets.find ("Keep").has_value());
}

TEST_F (UserPresetFolder, BrokenAndForeignFilesAreSkippedWithAMessage)
{
    ASSERT_EQ (presets.save (preset ("Good", valuesWith ({ { ID::warmth, 70.0f } })), false), "");
    // The text of a good file from which the broken variants are made. The replacements below rely
    // on the writer's number format, such as value="70.0"; if that format changes, they change
    // nothing and those files stay valid.
    const auto good = presets.fileFor ("Good").loadFileAsString();

    const std::pair<const char*, juce::String> files[] {
        { "empty.xml", "" },
        { "not-xml.xml", "drive=50" },
        { "truncated.xml", good.substring (0, good.length() / 2) },
        { "foreign.xml", "<VitalPreset name=\"x\"><PARAM id=\"drive\" value=\"1\"/></VitalPreset>" },
        { "missing.xml", good.replace ("id=\"mix\"", "id=\"other\"") },
        { "nan.xml", good.replace ("value=\"70.0\"", "value=\"nan\"") },
        { "twice.xml", good.replace ("</KestrinPreset>", "<PARAM id=\"drive\" value=\"1\"/></KestrinPreset>") },
        { "entities.xml", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + good },
        { "deep.xml", juce::String::repeatedString ("<a>", 100000) },
        { "elsewhere.xml", good.replace ("name=\"Good\"", "name=\"Other\"") },
        { "factory.xml", good.replace ("name=\"Good\"", "name=\"" + Kestrin::factoryPresets()[0].preset.name + "\"") },
        { "default.xml", good.replace ("name=\"Good\"", "name=\"Default\"") },
        { "loud.xml", good.replace ("name=\"Good\"", "name=\"Loud\"").replace ("value=\"70.0\"", "value=\"500\"") },
        { "type.xml", good.replace ("name=\"Good\"", "name=\"Type\"")
                          .replace ("id=\"satType\" value=\"0.0\"", "id=\"satType\" value=\"9\"") },
        { "low.xml",
          good.replace ("name=\"Good\"", "name=\"Low\"").replace ("id=\"lowCut\" value=\"20.0\"", "id=\"lowCut\" value=\"-5\"") },
    };

    for (const auto& [name, text] : files)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text));

    // A good preset padded past 70000 characters, to be refused for its size alone.
    ASSERT_TRUE (folder.getChildFile ("huge.xml").replaceWithText (good + juce::String::repeatedString (" ", 70000)));
    // A folder whose name ends in .xml.
    ASSERT_TRUE (folder.getChildFile ("folder.xml").createDirectory());

    const auto listing = presets.list();
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].name, "Good");
    // The 15 files plus huge.xml make 16 messages; the folder named folder.xml is passed over
    // without one.
    EXPECT_EQ (listing.skipped.size(), (int) std::size (files) + 1) << listing.skipped.joinIntoString ("\n");

    // Every message has a reason after the file name and ": ".
    for (const auto& line : listing.skipped)
        EXPECT_TRUE (line.fromFirstOccurrenceOf (": ", false, false).isNotEmpty()) << line;

    EXPECT_TRUE (listing.skipped.contains ("foreign.xml: not a Kestrin preset"));
    EXPECT_TRUE (listing.skipped.contains ("huge.xml: too large for a Kestrin preset"));
    EXPECT_TRUE (listing.skipped.contains ("default.xml: has the name of the settings Kestrin starts with (\"Default\")"));
    EXPECT_TRUE (listing.skipped.contains ("nan.xml: warmth: \"nan\" is not a number"));
    // The ranges the messages state: warmth 0 to 100, satType 0 to 3, lowCut 20 to 500.
    EXPECT_TRUE (listing.skipped.contains ("loud.xml: warmth: 500 is out of range (0 to 100)"));
    EXPECT_TRUE (listing.skipped.contains ("type.xml: satType: 9 is out of range (0 to 3)"));
    EXPECT_TRUE (listing.skipped.contains ("low.xml: lowCut: -5 is out of range (20 to 500)"));
}

TEST (UserPresetLocation, FollowsXdgDataHome)
{
    // Saved so the variable can be put back at the end. An empty value and an unset variable read
    // the same here.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // An absolute XDG_DATA_HOME is used as given, with Kestrin/Presets below it.
    setenv ("XDG_DATA_HOME", "/tmp/somewhere", 1);
    EXPECT_EQ (Kestrin::UserPresets::defaultFolder(), juce::File ("/tmp/somewhere/Kestrin/Presets"));
    setenv ("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored, as the XDG rule says
    EXPECT_EQ (Kestrin::UserPresets::defaultFolder(), home.getChildFile (".local/share/Kestrin/Presets"));
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (Kestrin::UserPresets::defaultFolder(), home.getChildFile (".local/share/Kestrin/Presets"));

    // Restored only if it had a value; otherwise it stays unset.
    if (saved.isNotEmpty())
        setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
}

//==============================================================================
// What the editor does: a drag is values inside one gesture, a click one set inside another.
void drag (KestrinAudioProcessor& processor, const char* id, std::initializer_list<float> path)
{
    // The ID must name an existing parameter. Begin, each value, end: all of the values form one
    // gesture.
    auto* parameter = processor.apvts.getParameter (id);
    parameter->beginChangeGesture();

    for (auto plain : path)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));

    parameter->endChangeGesture();
}

float plain (KestrinAudioProcessor& processor, const char* id)
{
    // The plain value, read from the parameter tree's atomic.
    return processor.apvts.getRawParameterValue (id)->load();
}

TEST (UndoHistory, UndoesAndRedoesADragAClickAndAPresetLoadOneStepEach)
{
    KestrinAudioProcessor processor;
    auto& history = processor.getHistory();
    EXPECT_FALSE (history.canUndo());

    // Three values in one gesture are one step.
    drag (processor, ID::drive, { 10.0f, 20.0f, 35.0f });
    // Bypass clicks are recorded too, although presets leave bypass out.
    drag (processor, ID::bypass, { 1.0f });
    const auto afterClicks = Kestrin::captureValues (processor.apvts);
    // A program load is one step.
    processor.setCurrentProgram (3);
    const auto afterPreset = Kestrin::captureValues (processor.apvts);

    // The first undo takes back the whole preset load.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), afterClicks);
    // The second takes back only the bypass click, leaving drive where the drag left it.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (plain (processor, ID::bypass), 0.0f);
    EXPECT_FLOAT_EQ (plain (processor, ID::drive), 35.0f);
    // The third takes back the whole drag; a fourth has nothing left to undo.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), Kestrin::defaultValues());
    EXPECT_FALSE (history.undo());

    ASSERT_TRUE (history.redo());
    EXPECT_FLOAT_EQ (plain (processor, ID::drive), 35.0f);
    // Redoes the bypass click, then the preset load.
    ASSERT_TRUE (history.redo());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), afterPreset);
    EXPECT_FALSE (history.redo());

    // A new change after an undo drops what could be redone.
    history.undo();
    // A new step after an undo clears everything that could have been redone.
    drag (processor, ID::mix, { 50.0f });
    EXPECT_FALSE (history.canRedo());
}

TEST (UndoHistory, HostAutomationAndGesturesThatChangeNothingAreNotRecorded)
{
    KestrinAudioProcessor processor;
    // Set without a gesture, as host automation is, so it is not recorded.
    KestrinTest::setPlain (processor, ID::drive, 80.0f); // a host: no gesture
    // A gesture that ends on the value already held adds no step.
    drag (processor, ID::warmth, { 25.0f });             // a click on the value it already has
    EXPECT_FALSE (processor.getHistory().canUndo());

    drag (processor, ID::mix, { 60.0f });
    // Automation after the mix step; the undo below must restore mix and leave drive at 10.
    KestrinTest::setPlain (processor, ID::drive, 10.0f);
    processor.getHistory().undo();
    // Undo sets only what the step recorded, not a whole snapshot of the values.
    EXPECT_FLOAT_EQ (plain (processor, ID::mix), 100.0f);
    EXPECT_FLOAT_EQ (plain (processor, ID::drive), 10.0f) << "undo put back automation it never recorded";
}

TEST (UndoHistory, WhatAHostLoadsOffTheMessageThreadIsNotAStep)
{
    // Hosts load programs and restore states from threads of their own (an LV2 state restore, a
    // VST3 program change with the audio); only what is done on the panel is a step, and a step
    // taken later undoes to what the host had loaded.
    KestrinAudioProcessor processor;
    // Program 3, the same one the thread below loads.
    const auto& program = Kestrin::factoryPresets()[3].preset;
    juce::MemoryBlock state;
    {
        // A state with drive 77, taken from a separate processor.
        KestrinAudioProcessor other;
        KestrinTest::setPlain (other, ID::drive, 77.0f);
        other.getStateInformation (state);
    }

    // The state restore and the program load both run on a thread other than the test's, one after
    // the other.
    std::thread host (
        [&]
        {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.setCurrentProgram (3);
    });
    host.join();

    const auto loaded = Kestrin::captureValues (processor.apvts);
    // Compared only over the values a preset holds.
    EXPECT_TRUE (Kestrin::sameValues (loaded, program.values, Kestrin::SettingScope::preset));
    // Neither load became a step.
    EXPECT_FALSE (processor.getHistory().canUndo());

    drag (processor, ID::mix, { 15.0f });
    ASSERT_TRUE (processor.getHistory().undo());
    // The undo goes back to what was loaded, not to the defaults.
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), loaded);
    EXPECT_FALSE (processor.getHistory().canUndo());
}

TEST (UndoHistory, KeepsAtLeastFiftySteps)
{
    KestrinAudioProcessor processor;

    // Sixty steps, setting drive to 1, 2, … 60.
    for (int i = 1; i <= 60; ++i)
        drag (processor, ID::drive, { (float) i });

    // All 60 steps must undo, each back to the previous value and the last one to drive 0.
    for (int i = 59; i >= 0; --i)
    {
        ASSERT_TRUE (processor.getHistory().undo()) << "step " << i;
        EXPECT_FLOAT_EQ (plain (processor, ID::drive), (float) i);
    }
}

//==============================================================================
juce::MemoryBlock stateOf (KestrinAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

TEST (ABCompare, SwitchingKeepsEachSlotAndCopyMakesThemEqual)
{
    KestrinAudioProcessor processor;
    // A processor starts on slot A, index 0.
    EXPECT_EQ (processor.getPresetManager().getActiveSlot(), 0);
    drag (processor, ID::drive, { 40.0f });
    const auto a = Kestrin::captureValues (processor.apvts);

    processor.getPresetManager().selectSlot (1);
    EXPECT_EQ (processor.getPresetManager().getActiveSlot(), 1);
    // Slot B starts at the defaults.
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), Kestrin::defaultValues()) << "B starts as a fresh processor";
    processor.setCurrentProgram (4);
    const auto b = Kestrin::captureValues (processor.apvts);

    processor.getPresetManager().selectSlot (0);
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), a);
    // Slot A keeps the name "Default" even after the drag.
    EXPECT_EQ (processor.getPresetManager().getCurrentName(), "Default");
    processor.getPresetManager().selectSlot (1);
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), b);
    EXPECT_EQ (processor.getPresetManager().getCurrentName(), Kestrin::factoryPresets()[4].preset.name);

    // A switch is one step of the history.
    processor.getHistory().undo();
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), a);
    processor.getHistory().redo();

    // Copies B into A, so that selecting A gives B's values with B's unmodified state.
    processor.getPresetManager().copyActiveSlotToOther();
    processor.getPresetManager().selectSlot (0);
    EXPECT_EQ (Kestrin::captureValues (processor.apvts), b);
    EXPECT_FALSE (processor.getPresetManager().isModified());
}

TEST (ABCompare, BothSlotsAndTheActiveOneComeBackWithTheSavedState)
{
    KestrinAudioProcessor saved;
    // A holds program 1; B is then changed by the drag, away from the defaults.
    saved.setCurrentProgram (1);
    saved.getPresetManager().selectSlot (1);
    drag (saved, ID::drive, { 77.0f });
    const auto b = Kestrin::captureValues (saved.apvts);
    const auto a = Kestrin::factoryPresets()[1].preset.values;
    const auto block = stateOf (saved);

    KestrinAudioProcessor restored;
    // restoreState returns whether the state was taken.
    ASSERT_TRUE (restored.restoreState (block.getData(), (int) block.getSize()));
    EXPECT_EQ (restored.getPresetManager().getActiveSlot(), 1);
    EXPECT_EQ (Kestrin::captureValues (restored.apvts), b);
    // B was changed from the defaults, so it restores named "Default" and modified.
    EXPECT_EQ (restored.getPresetManager().getCurrentName(), "Default");
    EXPECT_TRUE (restored.getPresetManager().isModified());

    restored.getPresetManager().selectSlot (0);
    EXPECT_EQ (Kestrin::captureValues (restored.apvts), a);
    EXPECT_EQ (restored.getPresetManager().getCurrentName(), Kestrin::factoryPresets()[1].preset.name);
    // A restores as program 1, unmodified.
    EXPECT_FALSE (restored.getPresetManager().isModified());
}

TEST (ABCompare, AStateFromBeforeTheSlotsLoadsUnchangedWithBEqualToA)
{
    // Written by the previous version: the parameters alone.
    const juce::String oldState =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"drive\" value=\"62.5\"/>"
        "<PARAM id=\"warmth\" value=\"80\"/><PARAM id=\"satType\" value=\"2\"/><PARAM id=\"mix\" value=\"35\"/>"
        "<PARAM id=\"outputGain\" value=\"-7.5\"/><PARAM id=\"highCut\" value=\"4200\"/>"
        "<PARAM id=\"lowCut\" value=\"120\"/><PARAM id=\"subProtection\" value=\"0\"/>"
        "<PARAM id=\"bypass\" value=\"1\"/></Parameters>";
    // The nine values in the order ParameterValues holds them.
    const ParameterValues expected { 62.5f, 80.0f, 2.0f, 35.0f, -7.5f, 4200.0f, 120.0f, 0.0f, 1.0f };

    juce::MemoryBlock block;
    // Wrapped the way JUCE stores binary state, so restoreState reads it like a saved state.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (oldState), block);

    // Also a state whose slots are damaged: the parameters still load, and B is A.
    auto damaged = oldState.replace ("</Parameters>", "<ABSlots active=\"B\"><SLOT name=\"B\"/></ABSlots></Parameters>");
    juce::MemoryBlock damagedBlock;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (damaged), damagedBlock);

    for (const auto* state : { &block, &damagedBlock })
    {
        KestrinAudioProcessor processor;
        // The processor is first moved to program 5 and slot B, so the restore has to put both
        // back.
        processor.setCurrentProgram (5);
        processor.getPresetManager().selectSlot (1);
        ASSERT_TRUE (processor.restoreState (state->getData(), (int) state->getSize()));
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), expected);
        // An old or damaged state makes A the active slot.
        EXPECT_EQ (processor.getPresetManager().getActiveSlot(), 0);
        processor.getPresetManager().selectSlot (1);
        // B is equal to A after the restore.
        EXPECT_EQ (Kestrin::captureValues (processor.apvts), expected);

        // The parameters' part of the next save keeps its format: one PARAM element each, the
        // state's nine as they were written, and the quality it did not know, at Standard.
        const auto resaved = stateOf (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
        ASSERT_NE (xml, nullptr);
        int params = 0;

        // Counts the PARAM elements whose value text equals the same number printed back by
        // juce::String, such as "62.5"; a form like "62.50" would not count.
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            params += juce::String (param->getDoubleAttribute ("value")) == param->getStringAttribute ("value") ? 1 : 0;

        EXPECT_EQ (params, 9);
        ASSERT_NE (xml->getChildByAttribute ("id", ID::quality), nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("id", ID::quality)->getDoubleAttribute ("value", -1.0), 0.0);
        // One PARAM per table entry plus one more element.
        EXPECT_EQ (xml->getNumChildElements(), (int) Kestrin::Parameters::table.size() + 1);
    }
}

TEST (PresetManagerChanges, FollowTheSoundAtOnceOnTheMessageThreadAndByAFlagFromOthers)
{
    // Counts the preset manager's change callbacks.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    KestrinAudioProcessor processor;
    auto& presets = processor.getPresetManager();
    Counter counter;
    presets.addChangeListener (&counter);
    auto& drive = *processor.apvts.getParameter (ID::drive);
    auto& bypass = *processor.apvts.getParameter (ID::bypass);

    // Set from the test's own thread, where the manager calls its listeners at once.
    drive.setValueNotifyingHost (0.5f);
    EXPECT_GE (counter.calls, 1) << "told at once";
    EXPECT_TRUE (presets.isModified());
    // A change reported at once does not also raise the flag.
    EXPECT_FALSE (presets.takeChangeFromElsewhere());

    counter.calls = 0;
    bypass.setValueNotifyingHost (1.0f);
    // Bypass is not part of a preset, so it calls no listener.
    EXPECT_EQ (counter.calls, 0) << "bypass is not part of a preset";

    // A host's automation on its own thread only raises the flag, which the panel collects once.
    std::thread ([&] { drive.setValueNotifyingHost (0.0f); }).join();
    EXPECT_EQ (counter.calls, 0);
    EXPECT_TRUE (presets.takeChangeFromElsewhere());
    // Taking the flag clears it.
    EXPECT_FALSE (presets.takeChangeFromElsewhere());
    // Normalised 0 is the default preset's drive, so the preset is no longer modified.
    EXPECT_FALSE (presets.isModified()) << "back at the default preset's drive";

    presets.removeChangeListener (&counter);
}

TEST (PresetManagerChanges, SettingsSetOneByOneToAFactoryPresetsAreNamedAfterIt)
{
    // As a host's own preset menu loads one (jalv.gtk3): each value written, from the message
    // thread or from another, never through the preset's load.
    const auto& factory = Kestrin::factoryPresets();
    // At least three presets, so that index 1 and the last index are different presets.
    ASSERT_GE (factory.size(), 3u);

    // Written from the test's own thread first, then each value from another thread.
    for (const bool elsewhere : { false, true })
    {
        for (const auto index : { (size_t) 1, factory.size() - 1 })
        {
            const auto& preset = factory[index].preset;
            SCOPED_TRACE (preset.name + (elsewhere ? " (from another thread)" : ""));
            KestrinAudioProcessor processor;
            auto& presets = processor.getPresetManager();
            const auto writeAll = [&] (const ParameterValues& values)
            {
                for (size_t i = 0; i < values.size(); ++i)
                {
                    const auto& spec = Kestrin::Parameters::table[i];

                    // Parameters a preset leaves out, such as bypass, are not written.
                    if (! spec.isInPresets())
                        continue;

                    auto& parameter = *processor.apvts.getParameter (spec.id);
                    // Each write from another thread is joined before the next one starts, so the
                    // values arrive in table order.
                    const auto write = [&] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (values[i])); };

                    if (elsewhere)
                        std::thread (write).join();
                    else
                        write();
                }
            };

            // One step away from the preset is still the one it started from, modified.
            const auto startName = presets.getCurrentName();
            auto nearly = preset.values;
            const auto drive = (size_t) Kestrin::Parameters::indexOf (ID::drive);
            // Drive moves by 1 toward the middle of its range, so it stays in range: 70 becomes 69
            // and 20 becomes 21.
            nearly[drive] += nearly[drive] < 50.0f ? 1.0f : -1.0f;
            writeAll (nearly);
            // Clears any flag these writes raised, so the check below sees only the second pass.
            presets.takeChangeFromElsewhere();
            EXPECT_EQ (presets.getCurrentName(), startName);
            EXPECT_TRUE (presets.isModified());

            writeAll (preset.values);
            // The flag is raised only when the writes came from another thread.
            EXPECT_EQ (presets.takeChangeFromElsewhere(), elsewhere);
            // Once every value matches, the preset's name, unmodified state and program index all
            // follow.
            EXPECT_EQ (presets.getCurrentName(), preset.name);
            EXPECT_FALSE (presets.isModified());
            EXPECT_EQ (presets.getCurrentProgram(), (int) index);
        }
    }
}
