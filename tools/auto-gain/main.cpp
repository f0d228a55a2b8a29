// kestrin-auto-gain: measures what each setting does to the level, and writes the Auto Gain's
// table from it (Source/dsp/AutoGainTable.h), or checks the table in place.
//
// For every character, drive 0 to 100 % in steps of 1 and warmth 0 to 100 % in steps of 10, at
// 48 kHz in the first quality with every other control at its default and Auto Gain off, it
// renders two signals: pink noise from 20 Hz to 20 kHz at -18 dBFS RMS, and the demo clip. The
// level change of each is the output's RMS against the input's, in dB. The table holds the gain
// that puts both as near their input's level as one gain can: minus the mean of the two changes.
// (The qualities change the level by less than 0.05 dB, so one table serves them all.)

#include "AutoGainTable.h"
#include "DemoClip.h"
#include "files/OutputFiles.h"
#include "files/StandardOutput.h"
#include "PinkNoise.h"
#include "dsp/KestrinEngine.h"
#include "plugin/EngineParameters.h"
#include "plugin/ParameterValues.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
constexpr int exitOk = 0, exitFailure = 1, exitUsage = 2;
constexpr double measureRate = 48000.0;
constexpr double pinkSeconds = 4.0;
constexpr double settleSeconds = 0.1; // left out of both levels
constexpr int blockSize = 512;

struct Setting
{
    SaturationType type;
    float drive, warmth; // percent
    Quality quality = Quality::Standard;
    bool autoGain = false;
};

struct Signals
{
    explicit Signals (double sampleRate) : rate (sampleRate), clip (Kestrin::makeDemoClip (sampleRate))
    {
        const int n = (int) std::lround (pinkSeconds * sampleRate);
        pink.setSize (2, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto noise = Kestrin::TestSignals::pinkNoise (n, sampleRate, -18.0, 1u + (unsigned) ch);
            pink.copyFrom (ch, 0, noise.data(), n);
        }
    }

    double rate;
    juce::AudioBuffer<float> pink, clip;
};

double rmsFrom (const juce::AudioBuffer<float>& audio, int from)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return std::sqrt (sum / ((double) audio.getNumChannels() * (audio.getNumSamples() - from)));
}

// The output's RMS against the input's, in dB.
double levelChange (const Setting& s, const juce::AudioBuffer<float>& input, double sampleRate)
{
    KestrinEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.reset();
    // Through the plug-in's own mapping, every other control at its default.
    namespace ID = Kestrin::Parameters::ID;
    auto values = Kestrin::defaultValues();
    values[(size_t) Kestrin::Parameters::indexOf (ID::drive)] = s.drive;
    values[(size_t) Kestrin::Parameters::indexOf (ID::warmth)] = s.warmth;
    values[(size_t) Kestrin::Parameters::indexOf (ID::saturationType)] = (float) s.type;
    values[(size_t) Kestrin::Parameters::indexOf (ID::quality)] = (float) s.quality;
    values[(size_t) Kestrin::Parameters::indexOf (ID::autoGain)] = s.autoGain ? 1.0f : 0.0f;
    Kestrin::applyToEngine (values, engine);
    engine.jumpToTargets();

    auto audio = input;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start,
                                        std::min (blockSize, audio.getNumSamples() - start));
        engine.process (block, false);
    }

    const int from = (int) (settleSeconds * sampleRate);
    return 20.0 * std::log10 (rmsFrom (audio, from) / rmsFrom (input, from));
}

// Runs work (index) for every index in [0, count) on every core.
template <typename Work>
void onEveryCore (int count, Work&& work)
{
    std::atomic<int> next { 0 };
    std::vector<std::thread> threads;

    for (unsigned t = 0; t < std::max (1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back (
            [&]
            {
            for (int i = next++; i < count; i = next++)
                work (i);
        });

    for (auto& thread : threads)
        thread.join();
}

juce::String tableText (const std::vector<double>& decibels)
{
    using namespace Kestrin::AutoGainTable;
    juce::String text;
    text << "#pragma once\n\n"
         << "// Made by kestrin-auto-gain (`make auto-gain`); not to be edited by hand. The Auto Gain in\n"
         << "// dB for each character, warmth (0 to 100 % in steps of 10) and drive (0 to 100 % in steps\n"
         << "// of 1): minus the mean of the level changes of pink noise (20 Hz to 20 kHz, -18 dBFS RMS)\n"
         << "// and of the demo clip, at 48 kHz in the first quality, every other control at its default.\n"
         << "namespace Kestrin::AutoGainTable\n{\n"
         << "inline constexpr int numDrives = " << numDrives << ";\n"
         << "inline constexpr int numWarmths = " << numWarmths << ";\n\n"
         << "inline constexpr float decibels[" << numSaturationTypes << "][numWarmths][numDrives] = {\n";

    for (int t = 0; t < numSaturationTypes; ++t)
    {
        text << "    // " << nameOf (static_cast<SaturationType> (t)) << "\n    {\n";

        for (int w = 0; w < numWarmths; ++w)
        {
            text << "        { ";

            for (int d = 0; d < numDrives; ++d)
            {
                const auto value = decibels[(size_t) ((t * numWarmths + w) * numDrives + d)];
                text << juce::String (value, 2) << "f" << (d + 1 < numDrives ? "," : " }");
                text << (d + 1 < numDrives && (d + 1) % 10 == 0 ? "\n          " : (d + 1 < numDrives ? " " : ""));
            }

            text << (w + 1 < numWarmths ? ",\n" : "\n");
        }

        text << (t + 1 < numSaturationTypes ? "    },\n" : "    }\n");
    }

    text << "};\n} // namespace Kestrin::AutoGainTable\n";
    return text;
}

int writeTable (const juce::File& target)
{
    using namespace Kestrin::AutoGainTable;
    const Signals signals (measureRate);
    const int count = numSaturationTypes * numWarmths * numDrives;
    std::vector<double> decibels ((size_t) count);
    std::atomic<int> done { 0 };

    onEveryCore (count,
                 [&] (int i)
                 {
        const int d = i % numDrives, w = (i / numDrives) % numWarmths, t = i / (numDrives * numWarmths);
        const Setting s { static_cast<SaturationType> (t), 100.0f * (float) d / (numDrives - 1),
                          100.0f * (float) w / (numWarmths - 1) };
        decibels[(size_t) i] = -0.5 * (levelChange (s, signals.pink, measureRate) + levelChange (s, signals.clip, measureRate));

        if (const int finished = ++done; finished % 200 == 0)
            std::cerr << "kestrin-auto-gain: " << finished << " of " << count << " settings measured\n";
    });

    const Kestrin::OutputRules rules (true); // the table is made to be replaced

    if (const auto problem = rules.writeWholeFile (target, [&] (juce::OutputStream& out)
                                                   { return out.writeText (tableText (decibels), false, false, "\n"); });
        problem.isNotEmpty())
    {
        std::cerr << "kestrin-auto-gain: " << problem << "\n";
        return exitFailure;
    }

    std::cout << target.getFullPathName() << "\n";
    return exitOk;
}

// With Auto Gain on: every character, drive 0 to 100 % in steps of 10, warmth 0, 25 and 100 %,
// on both signals, in every quality at 48 kHz and in the first at 44.1 and 96 kHz.
int check()
{
    struct Run
    {
        double rate;
        Quality quality;
    };

    const Run runs[] = { { 48000.0, Quality::Standard },
                         { 48000.0, Quality::High },
                         { 48000.0, Quality::Best },
                         { 44100.0, Quality::Standard },
                         { 96000.0, Quality::Standard } };
    const float warmths[] = { 0.0f, 25.0f, 100.0f };
    bool failed = false;

    for (const auto& run : runs)
    {
        const Signals signals (run.rate);
        const int count = numSaturationTypes * 3 * 11;
        std::vector<std::pair<double, double>> changes ((size_t) count);

        onEveryCore (count,
                     [&] (int i)
                     {
            const Setting s { static_cast<SaturationType> (i / 33), 10.0f * (float) (i % 11), warmths[(i / 11) % 3], run.quality,
                              true };
            changes[(size_t) i] = { levelChange (s, signals.pink, run.rate), levelChange (s, signals.clip, run.rate) };
        });

        std::printf ("%s at %g Hz, with Auto Gain: output level against the input's, dB (pink noise / demo clip)\n",
                     nameOf (run.quality), run.rate);
        double worst = 0.0;

        for (int i = 0; i < count; ++i)
        {
            if (i % 11 == 0)
                std::printf ("  %-10s warmth %3.0f:", nameOf (static_cast<SaturationType> (i / 33)), warmths[(i / 11) % 3]);

            const auto [pink, clip] = changes[(size_t) i];
            std::printf (" %+5.1f/%+5.1f", pink, clip);
            // The Tape's tone moves with its drive (treble loss), so pink noise and the clip move
            // up to 3 dB apart: one gain, midway, leaves up to about 1.5 dB.
            const auto allowed = i / 33 == (int) SaturationType::Tape ? 1.6 : 1.0;
            worst = std::max ({ worst, std::abs (pink), std::abs (clip) });
            failed = failed || std::abs (pink) > allowed || std::abs (clip) > allowed;

            if (i % 11 == 10)
                std::printf ("\n");
        }

        std::printf ("  furthest from the input's level: %.2f dB\n", worst);
    }

    return failed ? exitFailure : exitOk;
}

int run (const juce::StringArray& arguments)
{
    if (arguments.contains ("--help") || arguments.size() > 1)
    {
        std::cout << "usage: kestrin-auto-gain [TABLE.h]   measure every setting and write the Auto Gain's table\n"
                     "                                     (default: " KESTRIN_TABLE_PATH ")\n"
                     "       kestrin-auto-gain --check     the output level with Auto Gain on, beside the input's;\n"
                     "                                     exits 1 if any is more than 1 dB away (1.6 dB\n"
                     "                                     for the Tape, whose tone moves with the drive)\n";
        return arguments.contains ("--help") ? exitOk : exitUsage;
    }

    if (arguments.contains ("--check"))
        return check();

    if (arguments.size() == 1 && arguments[0].startsWith ("-"))
    {
        std::cerr << "kestrin-auto-gain: unknown option " << arguments[0] << " (see --help)\n";
        return exitUsage;
    }

    return writeTable (arguments.isEmpty() ? juce::File (KESTRIN_TABLE_PATH)
                                           : juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]));
}
} // namespace

int main (int argc, char** argv)
{
    return Kestrin::StandardOutput::finish ("kestrin-auto-gain", run (juce::StringArray (argv + 1, argc - 1)));
}
