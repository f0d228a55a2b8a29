// Every switch while audio plays, as an ear judges it: a character, the sub guard, Auto Gain,
// bypass, a preset (several controls at once) and a host's program change, flipped back and
// forth at blocks of 16 to 4096 samples and in every quality. A switch may add nothing above
// 4 kHz beyond what the steady settings on either side hold (+6 dB), or those it passes through
// on the way (a preset's new character arrives in 8 ms, its high cut in 20), and a change of
// character no step between samples larger than 1.5 times the largest the curves make when steady.
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/EngineSettings.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;
constexpr int length = 36000, settle = 4800;
constexpr int firstSwitch = 12000, secondSwitch = 24000; // there and back, 0.25 s apart
constexpr Quality qualities[] = { Quality::Standard, Quality::High, Quality::Best };
constexpr int blockSizes[] = { 16, 64, 512, 4096 };

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

// The test tone: a 100 Hz sine at -6 dBFS, whose own steps are small and whose high
// band holds only the curves' harmonics.
const juce::AudioBuffer<float>& testTone()
{
    static const auto tone = makeSine (2, length, 100.0, fs, 0.5f);
    return tone;
}

double highBandPeak (const juce::AudioBuffer<float>& audio)
{
    return KestrinTest::highBandPeak (audio, fs, settle);
}

float largestStep (const juce::AudioBuffer<float>& audio)
{
    float largest = 0.0f;

    for (int i = settle; i < audio.getNumSamples(); ++i)
        largest = std::max (largest, std::abs (audio.getSample (0, i) - audio.getSample (0, i - 1)));

    return largest;
}

// Renders the tone with `settingsAt (sample)` taken at the start of every block; nothing may
// allocate while it plays (a curve that comes back catches up in memory prepared for it).
juce::AudioBuffer<float> render (Quality quality, int blockSize, const std::function<EngineSettings (int)>& settingsAt)
{
    KestrinEngine engine;
    auto first = settingsAt (0);
    first.quality = quality;
    prepareSettled (engine, first, fs, blockSize);
    auto audio = testTone();
    int start = 0;

    long allocations = 0;

    processInBlocks (audio, blockSize,
                     [&] (auto& block)
                     {
        auto settings = settingsAt (start);
        settings.quality = quality;
        ScopedAllocationCounter counter;
        applySettings (engine, settings);
        engine.process (block, settings.bypass);
        allocations += counter.getCount();
        start += block.getNumSamples();
    });

    EXPECT_EQ (allocations, 0);
    return audio;
}

struct SwitchCase
{
    std::string name;
    EngineSettings from, to;
    bool checkSteps;
    std::vector<EngineSettings> onTheWay {};
};

std::vector<SwitchCase> switchCases()
{
    const EngineSettings panel { .drive = 50, .warmth = 25, .subProtection = true };
    std::vector<SwitchCase> cases;

    for (auto a : allSaturationTypes())
    {
        for (auto b : allSaturationTypes())
        {
            if (a >= b)
                continue;

            auto from = panel, to = panel;
            from.type = a;
            to.type = b;
            cases.push_back ({ std::string (nameOf (a)) + " and " + nameOf (b), from, to, true, {} });
        }
    }

    auto guardOff = panel, autoGainOn = panel, bypassed = panel;
    guardOff.subProtection = false;
    autoGainOn.autoGain = true;
    bypassed.bypass = true;
    const EngineSettings preset { .drive = 70,
                                  .warmth = 60,
                                  .mix = 80,
                                  .gainDb = -3,
                                  .highCut = 12000,
                                  .lowCut = 60,
                                  .type = SaturationType::Tube,
                                  .subProtection = false,
                                  .autoGain = true };
    auto presetWithOpenCuts = preset;
    presetWithOpenCuts.highCut = panel.highCut;
    presetWithOpenCuts.lowCut = panel.lowCut;
    cases.push_back ({ "sub guard", panel, guardOff, false, {} });
    cases.push_back ({ "Auto Gain", panel, autoGainOn, false, {} });
    cases.push_back ({ "bypass", panel, bypassed, false, {} });
    cases.push_back ({ "a preset", panel, preset, false, { presetWithOpenCuts } });
    return cases;
}
} // namespace

TEST (Switches, NoSwitchClicksAtAnyBlockSizeInAnyQuality)
{
    for (const auto& c : switchCases())
    {
        for (auto quality : qualities)
        {
            const auto steadyFrom = render (quality, 512, [&] (int) { return c.from; });
            const auto steadyTo = render (quality, 512, [&] (int) { return c.to; });
            double steadyHigh = std::max (highBandPeak (steadyFrom), highBandPeak (steadyTo));

            for (const auto& between : c.onTheWay)
                steadyHigh = std::max (steadyHigh, highBandPeak (render (quality, 512, [&] (int) { return between; })));

            const float steadyStep = std::max (largestStep (steadyFrom), largestStep (steadyTo));

            for (int blockSize : blockSizes)
            {
                const auto switched = render (quality, blockSize,
                                              [&] (int sample)
                                              { return sample >= firstSwitch && sample < secondSwitch ? c.to : c.from; });

                SCOPED_TRACE (c.name + ", " + nameOf (quality) + ", blocks of " + std::to_string (blockSize));
                EXPECT_LT (toDecibels (highBandPeak (switched)), std::max (toDecibels (steadyHigh) + 6.0, -110.0))
                    << "steady " << toDecibels (steadyHigh) << " dBFS";

                if (c.checkSteps)
                    EXPECT_LT (largestStep (switched), 1.5f * steadyStep) << "steady step " << steadyStep;
            }
        }
    }
}

//==============================================================================
namespace
{
namespace ID = Kestrin::Parameters::ID;

// The processor as a host plays it: `between (sample)` runs on the message thread before each
// block, as a host's program change or a click on the panel does.
juce::AudioBuffer<float> renderProcessor (Quality quality, int blockSize, const Kestrin::Preset& first,
                                          const std::function<void (KestrinAudioProcessor&, int)>& between)
{
    KestrinAudioProcessor processor;
    processor.getPresetManager().load (first);
    auto* qualityParameter = processor.apvts.getParameter (ID::quality);
    qualityParameter->setValueNotifyingHost (qualityParameter->convertTo0to1 ((float) quality));
    processor.prepareToPlay (fs, blockSize);
    auto audio = testTone();
    juce::MidiBuffer midi;
    int start = 0;

    processInBlocks (audio, blockSize,
                     [&] (auto& block)
                     {
        between (processor, start);
        processor.processBlock (block, midi);
        start += block.getNumSamples();
    });

    return audio;
}

// A preset with another's character: what a change between the two passes through while the
// character has faded (8 ms) and the rest has not yet moved (up to 50 ms).
Kestrin::Preset withCharacterOf (Kestrin::Preset preset, const Kestrin::Preset& other)
{
    const auto type = (size_t) Kestrin::Parameters::indexOf (ID::saturationType);
    preset.values[type] = other.values[type];
    return preset;
}
} // namespace

TEST (Switches, AHostsProgramChangeAndTheABSwitchAddNoClickInAnyQuality)
{
    // Between the factory presets "Tape Bus Glue" and "Drum Smash" (Tape at drive 20 and
    // Transistor at drive 70, half wet), and back: by program change, and as the A/B slots.
    const auto listing = KestrinAudioProcessor().getPresetManager().getLibrary().list();
    const auto find = [&] (const char* name)
    {
        for (const auto& preset : listing.presets)
            if (preset.name == name)
                return preset;

        ADD_FAILURE() << name << " is not a factory preset";
        return Kestrin::Preset {};
    };

    const auto a = find ("Tape Bus Glue"), b = find ("Drum Smash");
    int programA = -1, programB = -1;

    for (int i = 0; i < listing.numFactoryPresets; ++i)
    {
        programA = listing.presets[(size_t) i].name == a.name ? i : programA;
        programB = listing.presets[(size_t) i].name == b.name ? i : programB;
    }

    for (auto quality : qualities)
    {
        double steadyHigh = 0.0;

        for (const auto& steady : { a, b, withCharacterOf (a, b), withCharacterOf (b, a) })
            steadyHigh = std::max (steadyHigh, highBandPeak (renderProcessor (quality, 512, steady, [] (auto&, int) {})));

        for (int blockSize : blockSizes)
        {
            SCOPED_TRACE (std::string (nameOf (quality)) + ", blocks of " + std::to_string (blockSize));
            bool changed = false, back = false;

            const auto programs = renderProcessor (quality, blockSize, a,
                                                   [&] (KestrinAudioProcessor& processor, int sample)
                                                   {
                if (sample >= firstSwitch && ! std::exchange (changed, true))
                    processor.setCurrentProgram (programB);

                if (sample >= secondSwitch && ! std::exchange (back, true))
                    processor.setCurrentProgram (programA);
            });

            EXPECT_EQ (programA, 0);
            EXPECT_LT (toDecibels (highBandPeak (programs)), std::max (toDecibels (steadyHigh) + 6.0, -110.0))
                << "program change; steady " << toDecibels (steadyHigh) << " dBFS";

            changed = back = false;
            const auto slots = renderProcessor (quality, blockSize, a,
                                                [&] (KestrinAudioProcessor& processor, int sample)
                                                {
                auto& presets = processor.getPresetManager();

                // B holds Drum Smash, A Tape Bus Glue, before anything plays.
                if (sample == 0)
                {
                    presets.selectSlot (1);
                    presets.load (b);
                    presets.selectSlot (0);
                }

                if (sample >= firstSwitch && ! std::exchange (changed, true))
                    presets.selectSlot (1);

                if (sample >= secondSwitch && ! std::exchange (back, true))
                    presets.selectSlot (0);
            });

            EXPECT_LT (toDecibels (highBandPeak (slots)), std::max (toDecibels (steadyHigh) + 6.0, -110.0))
                << "A/B; steady " << toDecibels (steadyHigh) << " dBFS";
        }
    }
}
