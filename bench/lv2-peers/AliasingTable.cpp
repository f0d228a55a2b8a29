// kestrin-peer-aliasing: how much each character folds back in every quality, beside LV2 peers
// driven to the same harmonic distortion. A -6 dBFS sine at 48 kHz; THD at 1 kHz; what folds
// back measured at 5 and 9 kHz as the power in 20 Hz - 20 kHz outside 6 Hz of DC and of every
// harmonic, against the fundamental (Kaiser window, beta 25, 4 s of output from 0.5 s).

#include "HostFeatures.h"
#include "LilvHandles.h"
#include "PeerPlugin.h"
#include "ToneAnalysis.h"
#include "dsp/KestrinEngine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float amplitude = 0.5f; // -6 dBFS
constexpr int blockSize = 512;

// A control that sets how hard a peer saturates, searched between these values.
struct Searched
{
    std::string symbol;
    float lowest, highest;
};

// A peer, its fixed settings, and the controls to search in turn: when the first at its
// highest does not reach the distortion wanted, it stays there and the next is searched.
struct Peer
{
    std::string name, uri;
    std::vector<Searched> searched;
    std::vector<ControlSetting> fixed;
};

std::vector<Peer> knownPeers()
{
    return {
        // Its distortion peaks at about 25 % (drive 10); more input gain lowers it again.
        { "calf-saturator", "http://calf.sourceforge.net/plugins/Saturator", { { "drive", 0.1f, 10.0f } }, {} },
        // Without its tape noise and wow, which would count as what folds back.
        { "calf-tape-simulator",
          "http://calf.sourceforge.net/plugins/TapeSimulator",
          { { "level_in", 0.25f, 64.0f } },
          { { "noise", 0.0f }, { "mechanical", 0.0f } } },
        { "zamtube", "urn:zamaudio:ZamTube", { { "tubedrive", 0.1f, 11.0f }, { "gain", 0.0f, 30.0f } }, {} },
    };
}

// Something that turns a sine (left and right alike) into an output, block by block.
using Render = std::function<std::vector<float> (double frequency, double seconds)>;

std::vector<float> sine (double frequency, size_t numSamples)
{
    std::vector<float> samples (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / sampleRate);

    return samples;
}

struct Figures
{
    double thd = 0.0, at5k = 0.0, at9k = 0.0;
};

Kestrin::ToneAnalysis::Result analyseFrom (const std::vector<float>& output, double frequency, double seconds)
{
    const auto skip = (size_t) (0.5 * sampleRate);
    return Kestrin::ToneAnalysis::analyse (output.data() + skip, (int) (seconds * sampleRate), sampleRate, frequency);
}

double thdOf (const Render& render)
{
    return analyseFrom (render (1000.0, 1.5), 1000.0, 1.0).thd();
}

Figures measure (const Render& render)
{
    return { thdOf (render), analyseFrom (render (5000.0, 4.5), 5000.0, 4.0).otherDecibels(),
             analyseFrom (render (9000.0, 4.5), 9000.0, 4.0).otherDecibels() };
}

Render kestrin (SaturationType type, float drive, float warmth, Quality quality)
{
    return [=] (double frequency, double seconds)
    {
        KestrinEngine engine;
        engine.prepare (sampleRate, blockSize);
        engine.reset();
        engine.setDrive (drive);
        engine.setWarmth (warmth);
        engine.setSaturationType (type);
        engine.setMix (100.0f);
        engine.setOutputGain (0.0f);
        engine.setHighCut (20000.0f);
        engine.setLowCut (20.0f);
        engine.setSubProtection (false);
        engine.setQuality (quality);
        engine.jumpToTargets();

        auto samples = sine (frequency, (size_t) (seconds * sampleRate));
        juce::AudioBuffer<float> block (2, blockSize);

        for (size_t start = 0; start < samples.size(); start += blockSize)
        {
            const int length = (int) std::min<size_t> (blockSize, samples.size() - start);
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, 0, length);

            for (int ch = 0; ch < 2; ++ch)
                part.copyFrom (ch, 0, samples.data() + start, length);

            engine.process (part, false);
            std::copy (part.getReadPointer (0), part.getReadPointer (0) + length, samples.data() + start);
        }

        return samples;
        };
}

Render peer (LilvWorld& world, const LilvPlugins* plugins, HostFeatures& features, const Peer& p,
             const std::vector<ControlSetting>& searched)
{
    return [&world, plugins, &features, p, searched] (double frequency, double seconds)
    {
        auto controls = p.fixed;
        controls.insert (controls.end(), searched.begin(), searched.end());
        PeerPlugin plugin (world, plugins, features, p.uri, controls);
        auto samples = sine (frequency, (size_t) (seconds * sampleRate));
        std::vector<float> output (samples.size());

        for (size_t start = 0; start < samples.size(); start += blockSize)
        {
            const auto length = (uint32_t) std::min<size_t> (blockSize, samples.size() - start);
            plugin.process (samples.data() + start, samples.data() + start, length);
            std::copy (plugin.output (0), plugin.output (0) + length, output.data() + start);
        }

        return output;
        };
}

// The control values that give this THD, by bisection (THD grows with each control).
std::vector<ControlSetting> matchThd (LilvWorld& world, const LilvPlugins* plugins, HostFeatures& features, const Peer& p,
                                      double targetThd)
{
    std::vector<ControlSetting> settings;

    for (const auto& control : p.searched)
    {
        settings.push_back ({ control.symbol, control.highest });

        if (thdOf (peer (world, plugins, features, p, settings)) < targetThd && &control != &p.searched.back())
            continue;

        double low = control.lowest, high = control.highest;

        for (int step = 0; step < 30; ++step)
        {
            settings.back().value = (float) (0.5 * (low + high));
            (thdOf (peer (world, plugins, features, p, settings)) < targetThd ? low : high) = settings.back().value;
        }

        break;
    }

    return settings;
}

void printUsage()
{
    std::cout << "usage: kestrin-peer-aliasing [--peer NAME]... [--no-peers]\n"
                 "Every character at drive 30 and 80 and warmth 0, 25, 50 and 100 (and drive 0 at warmth 100)\n"
                 "in every quality, then each peer (default: calf-saturator) at the THD of Kestrin's Standard\n"
                 "quality. Peers:";

    for (const auto& p : knownPeers())
        std::cout << " " << p.name;

    std::cout << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<Peer> peers;
    bool withPeers = true;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--peer" && i + 1 < argc)
        {
            const std::string name = argv[++i];
            bool found = false;

            for (const auto& p : knownPeers())
                if (p.name == name)
                {
                    peers.push_back (p);
                    found = true;
                }

            if (! found)
            {
                std::cerr << "kestrin-peer-aliasing: no peer named '" << name << "'\n";
                return 2;
            }
        }
        else if (argument == "--no-peers")
            withPeers = false;
        else
        {
            printUsage();
            return argument == "--help" || argument == "-h" ? 0 : 2;
        }
    }

    if (peers.empty() && withPeers)
        peers.push_back (knownPeers().front());

    if (! withPeers)
        peers.clear();

#if defined(__SSE__)
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush denormals, as audio hosts do
#endif

    const HostSettings settings;
    auto world = loadLv2World();
    HostFeatures features (settings);
    const auto* plugins = lilv_world_get_all_plugins (world.get());

    std::printf ("%-11s %5s %6s", "character", "drive", "warmth");

    for (const auto& quality : qualityNames)
        std::printf (" | %-8s %6s %15s", quality.name, "THD", "5 kHz / 9 kHz");

    for (const auto& p : peers)
        std::printf (" | %s at the same THD", p.name.c_str());

    std::printf ("\n");

    struct Row
    {
        SaturationType type;
        float drive, warmth;
    };

    std::vector<Row> rows;

    for (auto type : allSaturationTypes())
        for (float drive : { 30.0f, 80.0f })
            for (float warmth : { 0.0f, 25.0f, 50.0f, 100.0f })
                rows.push_back ({ type, drive, warmth });

    // At drive 0 the curves rest and the warmth is all there is, whatever the character.
    rows.push_back ({ SaturationType::Tape, 0.0f, 100.0f });

    for (const auto& row : rows)
    {
        std::printf ("%-11s %5.0f %6.0f", row.drive > 0.0f ? nameOf (row.type) : "any", row.drive, row.warmth);
        double standardThd = 0.0;

        for (int q = 0; q < numQualities; ++q)
        {
            const auto f = measure (kestrin (row.type, row.drive, row.warmth, static_cast<Quality> (q)));
            standardThd = q == 0 ? f.thd : standardThd;
            std::printf (" | %-8s %5.2f%% %6.1f / %6.1f", "", 100.0 * f.thd, f.at5k, f.at9k);
            std::fflush (stdout);
        }

        for (const auto& p : peers)
        {
            try
            {
                const auto settings = matchThd (*world, plugins, features, p, standardThd);
                const auto f = measure (peer (*world, plugins, features, p, settings));
                std::printf (" |");

                for (const auto& setting : settings)
                    std::printf (" %s %.3g", setting.symbol.c_str(), setting.value);

                std::printf (": %5.2f%% %6.1f / %6.1f", 100.0 * f.thd, f.at5k, f.at9k);
            }
            catch (const std::exception& error)
            {
                std::printf (" | %s", error.what());
            }
        }

        std::printf ("\n");
    }

    return 0;
}
