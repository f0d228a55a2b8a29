// The quality modes: the first is the engine as it always was, to the bit; the others keep
// each character's sound while folding back less.
#include "dsp/KestrinEngine.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KestrinTest;

namespace
{
// FNV-1a over the bit patterns of every output sample, channel by channel.
std::uint64_t fingerprint (const juce::AudioBuffer<float>& audio)
{
    std::uint64_t hash = 14695981039346656037ull;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            const float sample = audio.getSample (ch, i);
            std::memcpy (&bits, &sample, sizeof (bits));

            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    }

    return hash;
}

// Noise over a sine with a bass line, so that every band and every curve region is used.
juce::AudioBuffer<float> makeMaterial (int numChannels, int numSamples, double sampleRate)
{
    auto audio = makeNoise (numChannels, numSamples, 0.25f, 17);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            audio.addSample (ch, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / sampleRate)
                                              + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / sampleRate + ch)));

    return audio;
}

// Every control moves: drive ramps, warmth, mix, gain and the cuts change, the character
// changes mid-fade, sub protection and bypass toggle.
void automate (KestrinEngine& engine, int block, bool& bypass)
{
    engine.setDrive (std::fmod (23.0f * (float) block, 100.0f));
    engine.setWarmth (block % 3 == 0 ? 80.0f : 15.0f);
    engine.setMix (block % 4 == 0 ? 35.0f : 100.0f);
    engine.setOutputGain (block % 5 == 0 ? -4.0f : 2.0f);
    engine.setHighCut (block % 2 == 0 ? 7000.0f : 19000.0f);
    engine.setLowCut (block % 2 == 0 ? 25.0f : 140.0f);
    engine.setSaturationType (static_cast<SaturationType> ((block / 2) % 4));
    engine.setSubProtection (block % 7 != 3);
    bypass = block % 11 == 5;
}
} // namespace

//==============================================================================
TEST (QualityModes, TheFirstModeIsTheEngineAsItWasToTheBit)
{
    // Fingerprints of renders made with the engine before it had quality modes (the same
    // settings, signals and blocks); any change in the first mode's arithmetic shows here.
    struct Case
    {
        const char* name;
        EngineSettings settings;
        double sampleRate;
        int numChannels, blockSize;
        bool automated;
        std::uint64_t expected;
    };

    const Case cases[] = {
        { "tape", { .drive = 30, .type = SaturationType::Tape }, 48000.0, 2, 512, false, 0x9d4280451d346556ull },
        { "tube", { .drive = 80, .warmth = 40, .type = SaturationType::Tube, .subProtection = true }, 48000.0, 2, 512, false, 0x560e1a5a085b3ea6ull },
        { "transistor", { .drive = 55, .mix = 60, .type = SaturationType::Transistor }, 48000.0, 2, 512, false, 0xd76b748e4d100791ull },
        { "diode", { .drive = 30, .warmth = 100, .gainDb = -3, .type = SaturationType::Diode }, 48000.0, 2, 512, false, 0x6f20867a99b0db0eull },
        { "automated", { .drive = 50, .warmth = 20, .subProtection = true }, 44100.0, 2, 300, true, 0xa9144bc109cf3832ull },
        { "mono tube at 96 kHz", { .drive = 65, .warmth = 10, .type = SaturationType::Tube }, 96000.0, 1, 1024, false, 0xb0d9a9838779f560ull },
    };

    for (const auto& c : cases)
    {
        KestrinEngine engine;
        prepareSettled (engine, c.settings, c.sampleRate, c.blockSize);
        auto audio = makeMaterial (c.numChannels, 24000, c.sampleRate);
        int block = 0;

        processInBlocks (audio, c.blockSize, [&] (auto& part) {
            bool bypass = c.settings.bypass;

            if (c.automated)
                automate (engine, block++, bypass);

            engine.process (part, bypass);
        });

        EXPECT_EQ (fingerprint (audio), c.expected) << c.name << ": 0x" << std::hex << fingerprint (audio);
    }
}

TEST (QualityModesScratch, Responses)
{
    constexpr double fs = 48000.0;
    constexpr int numSamples = 1 << 18;
    const auto input = makeNoise (2, numSamples, 0.03f, 5);
    const KestrinTest::TransferEstimate estimate (12);

    for (auto type : { SaturationType::Tape, SaturationType::Tube, SaturationType::Transistor, SaturationType::Diode })
        for (float drive : { 30.0f, 80.0f })
        {
            std::vector<std::vector<std::complex<double>>> responses;

            for (int q = 0; q < 3; ++q)
            {
                KestrinEngine engine;
                prepareSettled (engine, { .drive = drive, .type = type }, fs, 512);
                engine.setQuality (static_cast<Quality> (q));
                engine.jumpToTargets();
                auto output = input;
                processInBlocks (output, 512, [&] (auto& block) { engine.process (block, false); });
                responses.push_back (estimate.measure (input.getReadPointer (0), output.getReadPointer (0), numSamples));
            }

            for (int q = 1; q < 3; ++q)
            {
                double worst = 0.0, worstAt = 0.0;

                for (size_t bin = 1; bin < responses[0].size(); ++bin)
                {
                    const double f = estimate.binFrequency (bin, fs);
                    if (f < 20.0 || f > 16000.0) continue;
                    const double d = 20.0 * std::log10 (std::abs (responses[(size_t) q][bin]) / std::abs (responses[0][bin]));
                    if (std::abs (d) > std::abs (worst)) { worst = d; worstAt = f; }
                }

                std::cout << nameOf (type) << " drive " << drive << " quality " << q << ": worst " << worst << " dB at " << worstAt << " Hz\n";
            }
        }
}
