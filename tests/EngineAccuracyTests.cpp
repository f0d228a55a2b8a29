// The optimised engine against the plain reference: the same design evaluated sample by
// sample with the standard library. They must agree to about -100 dB re full scale.
#include "reference/ReferenceEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;
constexpr float tolerance = 1.0e-5f;

struct Settings
{
    float drive, warmth, mix = 100.0f, gainDb = 0.0f, highCut = 20000.0f, lowCut = 20.0f;
    SaturationType type = Tape;
    bool subProtection = true;
};

template <typename Engine>
void apply (Engine& engine, const Settings& s)
{
    engine.setDrive (s.drive);
    engine.setWarmth (s.warmth);
    engine.setSaturationType (s.type);
    engine.setMix (s.mix);
    engine.setOutputGain (s.gainDb);
    engine.setHighCut (s.highCut);
    engine.setLowCut (s.lowCut);
    engine.setSubProtection (s.subProtection);
}

template <typename Engine>
void prepare (Engine& engine, const Settings& s, int blockSize)
{
    engine.prepare (fs, blockSize);
    engine.reset();
    apply (engine, s);
}

juce::AudioBuffer<float> makeSteps (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float level = ((i / 1200) % 4 - 1.5f) * 0.4f; // -0.6, -0.2, 0.2, 0.6
        buffer.setSample (0, i, level);
        buffer.setSample (1, i, -level);
    }

    return buffer;
}

const std::pair<const char*, juce::AudioBuffer<float>>& signals (int index)
{
    static const std::vector<std::pair<const char*, juce::AudioBuffer<float>>> all {
        { "noise", makeNoise (2, 4800, 0.7f) },
        { "sine 110 Hz", makeSine (2, 4800, 110.0, fs, 0.8f) },
        { "sine 3 kHz", makeSine (2, 4800, 3000.0, fs, 0.5f) },
        { "steps", makeSteps (4800) },
    };
    return all[(size_t) index];
}

// Runs both engines block by block, calling `between` before each block, and returns the worst difference.
template <typename Between>
float worstDifference (const Settings& s, const juce::AudioBuffer<float>& input, int blockSize, bool bypass,
                       Between&& between)
{
    KestrinEngine fast;
    ReferenceEngine reference;
    prepare (fast, s, blockSize);
    prepare (reference, s, blockSize);

    auto a = input, b = input;
    int block = 0;

    for (int start = 0; start < input.getNumSamples(); start += blockSize, ++block)
    {
        const int length = std::min (blockSize, input.getNumSamples() - start);
        between (fast, block);
        between (reference, block);
        juce::AudioBuffer<float> blockA (a.getArrayOfWritePointers(), 2, start, length);
        juce::AudioBuffer<float> blockB (b.getArrayOfWritePointers(), 2, start, length);
        fast.process (blockA, bypass);
        reference.process (blockB, bypass);
    }

    return maxDifference (a, b, 2, 0, input.getNumSamples());
}
} // namespace

TEST (EngineAccuracy, EveryCharacterAcrossDriveAndWarmthOnNoiseSinesAndSteps)
{
    float worst = 0.0f;

    for (auto type : { Tape, Tube, Transistor, Diode })
        for (float drive : { 0.0f, 10.0f, 35.0f, 60.0f, 85.0f, 100.0f })
            for (float warmth : { 0.0f, 25.0f, 50.0f, 100.0f })
                for (int signal = 0; signal < 4; ++signal)
                {
                    const Settings s { drive, warmth, 100.0f, 0.0f, 20000.0f, 20.0f, type, signal % 2 == 0 };
                    const auto difference = worstDifference (s, signals (signal).second, 512, false, [] (auto&, int) {});
                    worst = std::max (worst, difference);
                    EXPECT_LT (difference, tolerance) << "type " << type << " drive " << drive << " warmth " << warmth
                                                      << " " << signals (signal).first;
                }

    std::cout << "worst difference over the grid: " << worst << "\n";
}

TEST (EngineAccuracy, RampsCrossfadesAndBypassAgreeToo)
{
    // Every smoothed control moves, the curve changes mid-fade, and bypass comes and goes.
    auto automate = [] (auto& engine, int block)
    {
        engine.setDrive (std::fmod (17.0f * (float) block, 100.0f));
        engine.setWarmth (block % 3 == 0 ? 90.0f : 10.0f);
        engine.setMix (block % 4 == 0 ? 40.0f : 100.0f);
        engine.setOutputGain (block % 5 == 0 ? -6.0f : 3.0f);
        engine.setHighCut (block % 2 == 0 ? 6000.0f : 18000.0f);
        engine.setLowCut (block % 2 == 0 ? 30.0f : 120.0f);
        engine.setSaturationType (static_cast<SaturationType> ((block / 2) % 4));
        engine.setSubProtection (block % 7 != 3);
    };

    for (int blockSize : { 64, 256, 512 })
        for (int signal = 0; signal < 4; ++signal)
            EXPECT_LT (worstDifference ({ 50.0f, 50.0f }, signals (signal).second, blockSize, false, automate), tolerance)
                << "blocks of " << blockSize << ", " << signals (signal).first;

    EXPECT_LT (worstDifference ({ 80.0f, 60.0f }, signals (0).second, 256, true, automate), tolerance) << "bypassed";
}

TEST (EngineAccuracy, SingleSamplesOfEachCurveMatchTheFormulas)
{
    KestrinEngine fast;
    ReferenceEngine reference;
    fast.prepare (fs, 512);
    reference.prepare (fs, 512);
    fast.reset();
    reference.reset();
    float worst = 0.0f;

    for (auto type : { Tape, Tube, Transistor, Diode })
        for (float drive = 0.0f; drive <= 1.0f; drive += 0.05f)
            for (float x = -2.0f; x <= 2.0f; x += 0.01f)
                worst = std::max (worst, std::abs (fast.applySaturation (x, drive, type, 0)
                                                   - reference.applySaturation (x, drive, type, 0)));

    EXPECT_LT (worst, 2.0e-6f);
}
