// The VST3 bundle as the build leaves it, loaded by the framework's own VST3 host (not by our
// wrapper code), compared with a KestrinAudioProcessor made directly in this process.
#include "gui/PluginEditor.h"
#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/PlainSettings.h"
#include "support/Signals.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
namespace ID = Kestrin::Parameters::ID;
using Kestrin::Parameters::table;

// This is the rate and block size used for both the hosted instance and the directly built
// processor.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Setting = KestrinTest::PlainSetting;

// Every parameter away from its default.
constexpr Setting awayFromDefaults[] = { { ID::drive, 65.0f },  { ID::warmth, 40.0f },       { ID::saturationType, 2.0f },
                                         { ID::mix, 85.0f },    { ID::outputGain, -4.5f },   { ID::highCut, 12000.0f },
                                         { ID::lowCut, 60.0f }, { ID::subProtection, 0.0f }, { ID::bypass, 1.0f },
                                         { ID::quality, 2.0f } };

// Finds an ID's position in the parameter table by linear search. An unknown ID records a test
// failure and returns 0, so the test goes on against the first parameter instead of crashing.
int indexOf (const char* id)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (table[i].id) == id)
            return (int) i;

    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// The host sees normalised values; our processor's parameters convert from plain ones.
float normalised (const Setting& setting)
{
    // A fresh processor is built on every call, so the conversion uses the parameter's own range,
    // independent of any state.
    const KestrinAudioProcessor reference;
    return reference.apvts.getParameter (setting.id)->convertTo0to1 (setting.plain);
}

void set (juce::AudioProcessor& processor, const Setting& setting)
{
    // Indexes the processor's parameters by table position. This assumes they are registered in
    // table order, which the name test checks for the hosted instance.
    processor.getParameters()[indexOf (setting.id)]->setValueNotifyingHost (normalised (setting));
}

// Scans the bundle path built into the test and expects exactly one plug-in. Returns null after
// recording a failure if the bundle cannot be scanned or instantiated.
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, KESTRIN_VST3_BUNDLE);

    if (found.size() != 1)
    {
        ADD_FAILURE() << found.size() << " plug-ins found in " << KESTRIN_VST3_BUNDLE;
        return {};
    }

    juce::String error;
    // The instance is created already set to the test's sample rate and block size.
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The host hears of a latency change from the plug-in asynchronously, as a real host does.
int latencyOnceSettled (juce::AudioProcessor& hosted, int expected)
{
    // Pumps the message loop in up to 200 rounds of runMessages (10), stopping as soon as the
    // expected latency appears. The final value is returned either way, so the caller's assertion
    // shows what was reached.
    for (int wait = 0; wait < 200 && hosted.getLatencySamples() != expected; ++wait)
        runMessages (10);

    return hosted.getLatencySamples();
}

class HostedVst3 : public testing::Test
{
protected:
    // Every fixture test gets its own freshly loaded instance; the test stops if loading failed.
    void SetUp() override
    {
        hosted = loadBundle();
        ASSERT_NE (hosted, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> hosted;
};
} // namespace

TEST_F (HostedVst3, NameParametersInTableOrderAndBypassIsOurs)
{
    EXPECT_EQ (hosted->getName(), "Kestrin");
    EXPECT_EQ (hosted->getPluginDescription().manufacturerName, "Tarnwick Audio");
    EXPECT_EQ (hosted->getPluginDescription().category, "Fx|Distortion") << "hosts file it with the distortion effects";

    // After ours only the wrapper's program choice; a wrapper-made bypass would be another.
    const auto& parameters = hosted->getParameters();
    // Exactly one extra parameter is allowed: the wrapper's program choice.
    ASSERT_EQ ((size_t) parameters.size(), table.size() + 1);

    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (parameters[(int) i]->getName (100), table[i].name) << "parameter " << i;

    EXPECT_EQ (parameters.getLast()->getName (100), "Program");
    // The host must use the processor's own bypass parameter, found at its table position.
    EXPECT_EQ (hosted->getBypassParameter(), parameters[indexOf (ID::bypass)]);
}

TEST_F (HostedVst3, ParametersCarryTheirUnitsStepsAndLists)
{
    using Kestrin::Parameters::Kind;
    // Ours first, in the table's order; the wrapper's program parameter follows them.
    const auto& parameters = hosted->getParameters();
    ASSERT_GE ((size_t) parameters.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& spec = table[i];
        const auto& parameter = *parameters[(int) i];
        SCOPED_TRACE (spec.id);

        EXPECT_EQ (parameter.getLabel(), juce::String (spec.unit));
        // Defaults are compared in normalised form, converting the table's plain default the same
        // way the processor does.
        EXPECT_FLOAT_EQ (parameter.getDefaultValue(), normalised ({ spec.id, spec.defaultValue }));

        switch (spec.kind)
        {
            case Kind::choice:
                EXPECT_TRUE (parameter.isDiscrete());
                EXPECT_EQ (parameter.getNumSteps(), spec.choices.count);
                // The list as a host builds it: the text of every step.
                for (int step = 0; step < spec.choices.count; ++step)
                    EXPECT_EQ (parameter.getText ((float) step / (float) (spec.choices.count - 1), 100),
                               juce::String (spec.choices[step]));
                break;

            case Kind::toggle:
                EXPECT_TRUE (parameter.isDiscrete());
                EXPECT_EQ (parameter.getNumSteps(), 2);
                EXPECT_EQ (parameter.getText (0.0f, 100), "Off");
                EXPECT_EQ (parameter.getText (1.0f, 100), "On");
                break;

            case Kind::number:
                // Continuous, its range's ends shown with the unit, as on the panel.
                EXPECT_FALSE (parameter.isDiscrete());
                EXPECT_EQ (parameter.getText (0.0f, 100), Kestrin::ParameterText::format (spec.start, spec.unit));
                EXPECT_EQ (parameter.getText (1.0f, 100), Kestrin::ParameterText::format (spec.end, spec.unit));
                break;
        }
    }

    // What a user types in a host's field is read with or without the unit.
    auto& highCut = *parameters[indexOf (ID::highCut)];
    // "1.2k" must parse to the same normalised value as 1200 Hz.
    EXPECT_FLOAT_EQ (highCut.getValueForText ("1.2k"), normalised ({ ID::highCut, 1200.0f }));
    EXPECT_EQ (highCut.getText (normalised ({ ID::highCut, 1200.0f }), 100), "1.20 kHz");
}

TEST_F (HostedVst3, ListsTheFactoryPresetsAsProgramsAndLoadsThem)
{
    const auto& presets = Kestrin::factoryPresets();
    ASSERT_EQ (hosted->getNumPrograms(), (int) presets.size());

    for (int i = 0; i < hosted->getNumPrograms(); ++i)
        EXPECT_EQ (hosted->getProgramName (i), presets[(size_t) i].preset.name);

    // Loaded through the host's program list, the preset sounds as it does loaded directly.
    const auto chosen = (int) presets.size() - 2;
    // Both instances are prepared before the program change, so each applies the preset in the
    // same prepared state.
    hosted->prepareToPlay (sampleRate, blockSize);
    hosted->setCurrentProgram (chosen);
    EXPECT_EQ (hosted->getCurrentProgram(), chosen);

    KestrinAudioProcessor direct;
    direct.prepareToPlay (sampleRate, blockSize);
    direct.setCurrentProgram (chosen);

    const auto input = KestrinTest::makeNoise (2, 8 * blockSize, 0.3f);
    auto viaHost = input;
    auto viaProcessor = input;
    juce::MidiBuffer midi;
    KestrinTest::processInBlocks (viaHost, blockSize, [&] (auto& block) { hosted->processBlock (block, midi); });
    KestrinTest::processInBlocks (viaProcessor, blockSize, [&] (auto& block) { direct.processBlock (block, midi); });
    // The comparison requires exact equality: the host path may not alter a single sample.
    EXPECT_EQ (KestrinTest::maxDifference (viaHost, viaProcessor, 2, 0, input.getNumSamples()), 0.0f);
    // This guards against both paths simply passing the noise through.
    EXPECT_GT (KestrinTest::maxDifference (viaHost, input, 2, 0, input.getNumSamples()), 0.01f);
}

TEST_F (HostedVst3, ReportsTheProcessorsLatency)
{
    KestrinAudioProcessor direct;
    direct.prepareToPlay (sampleRate, blockSize);
    const auto expected = direct.getLatencySamples();
    // A zero latency would make the hosted comparison prove nothing.
    ASSERT_GT (expected, 0);

    hosted->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (latencyOnceSettled (*hosted, expected), expected);
    std::cout << "latency at 48 kHz: " << hosted->getLatencySamples() << " samples\n";
}

TEST (HostedVst3Render, BitForBitLikeTheProcessor)
{
    // Our bypass, reached through the host's (processBlockBypassed), must keep the latency and
    // the cut filters: the wrapper's own bypass would pass the input through untouched.
    struct Case
    {
        const char* name;
        bool hostBypass;
    };

    // All cases use the same 24-block stereo noise input.
    const auto input = makeNoise (2, 24 * blockSize, 0.7f, 5);

    for (const auto& c : { Case { "settings", false }, Case { "host bypass", true } })
    {
        SCOPED_TRACE (c.name);
        auto hostedInstance = loadBundle();
        ASSERT_NE (hostedInstance, nullptr);
        KestrinAudioProcessor direct;
        juce::MidiBuffer midi;

        // Both processors are prepared and given the same settings in the same order. Bypass is
        // left off here so each case decides it separately.
        for (auto* processor :
             { static_cast<juce::AudioProcessor*> (hostedInstance.get()), static_cast<juce::AudioProcessor*> (&direct) })
        {
            processor->prepareToPlay (sampleRate, blockSize);

            for (const auto& setting : awayFromDefaults)
                if (juce::String (setting.id) != ID::bypass)
                    set (*processor, setting);
        }

        // In the bypass case, the direct processor has its own bypass parameter switched on, while
        // the hosted one is bypassed only through processBlockBypassed.
        if (c.hostBypass)
            set (direct, { ID::bypass, 1.0f });

        auto viaHost = input;
        auto viaProcessor = input;
        processInBlocks (viaHost, blockSize,
                         [&] (auto& block)
                         {
            if (c.hostBypass)
                hostedInstance->processBlockBypassed (block, midi);
            else
                hostedInstance->processBlock (block, midi);
        });
        processInBlocks (viaProcessor, blockSize, [&] (auto& block) { direct.processBlock (block, midi); });

        const auto difference = maxDifference (viaHost, viaProcessor, 2, 0, input.getNumSamples());
        std::cout << c.name << ": largest difference " << difference << "\n";
        EXPECT_EQ (difference, 0.0f);
        // The check that the output differs from the input makes the bypass case show that latency
        // and filtering were kept.
        EXPECT_GT (maxDifference (viaHost, input, 2, 0, input.getNumSamples()), 0.01f) << "the input came out unchanged";
    }
}

TEST_F (HostedVst3, StateSavedByTheHostRestoresIntoAFreshInstance)
{
    hosted->prepareToPlay (sampleRate, blockSize);

    for (const auto& setting : awayFromDefaults)
        set (*hosted, setting);

    // A playing host hands the values over in its next block.
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    hosted->processBlock (silence, midi);

    juce::MemoryBlock state;
    hosted->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = loadBundle();
    ASSERT_NE (fresh, nullptr);
    // The fresh instance is not prepared or processed before its values are read, so the restore
    // alone must set them.
    fresh->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& setting : awayFromDefaults)
    {
        const auto index = indexOf (setting.id);
        // The restored value is checked against both the expected normalised value and the
        // original instance's value.
        EXPECT_FLOAT_EQ (fresh->getParameters()[index]->getValue(), normalised (setting)) << setting.id;
        EXPECT_FLOAT_EQ (fresh->getParameters()[index]->getValue(), hosted->getParameters()[index]->getValue()) << setting.id;
    }
}

TEST_F (HostedVst3, EditorOpensAtTheEditorsSize)
{
    // X server errors are ignored while the editor window is created.
    Kestrin::Testing::ignoreXErrors();
    KestrinAudioProcessor direct;
    // A temporary editor on a direct processor gives the size the hosted editor should open at.
    const auto expected = KestrinAudioProcessorEditor (direct).getBounds();

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Lets the message loop run so the window can be created and sized before it is measured.
    runMessages (300);

    EXPECT_TRUE (editor->isOnDesktop());
    EXPECT_EQ (editor->getWidth(), expected.getWidth());
    EXPECT_EQ (editor->getHeight(), expected.getHeight());
    // The editor is destroyed explicitly, inside the test body.
    editor.reset();
}
