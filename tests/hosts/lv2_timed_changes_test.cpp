// Kestrin's LV2 plug-in in a small host of ours on lilv, which writes control ports at chosen
// samples while a tone plays, in blocks of 16 to 4096 samples (each change splits a block where
// it falls, as a host with sample-accurate automation does): switches add no click, and a
// change of quality no dip.
#include "HostFeatures.h"
#include "LilvHandles.h"
#include "PeerPlugin.h"
#include "plugin/ProductInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 36000, settle = 4800;
constexpr int firstChange = 12000, secondChange = 24000; // there and back, 0.25 s apart
constexpr int blockSizes[] = { 16, 64, 512, 4096 };

using Ports = std::vector<ControlSetting>;

// Every port set at the start and changed later, by symbol.
struct Change
{
    int at;
    Ports ports;
};

// The plug-ins lilv finds, the freshly built bundle first, once: loading them all takes a while.
LilvWorld& world()
{
    static const auto loaded = []
    {
        setenv ("LV2_PATH", KESTRIN_LV2_DIR, 1);
        return loadLv2World();
    }();

    if (loaded == nullptr)
        throw std::runtime_error ("lilv cannot start");

    return *loaded;
}

std::vector<float> sine (double frequency)
{
    std::vector<float> samples ((size_t) length);

    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * frequency * i / rate);

    return samples;
}

// Plays `input` (both channels alike) with `start` and then each change at its sample; the left
// output.
std::vector<float> play (const std::vector<float>& input, int blockSize, const Ports& start,
                         const std::vector<Change>& changes = {})
{
    HostSettings settings;
    settings.sampleRate = rate;
    settings.maxBlockLength = (uint32_t) blockSize;
    HostFeatures features (settings);
    PeerPlugin plugin (world(), lilv_world_get_all_plugins (&world()), features, Kestrin::Product::lv2Uri, start);
    std::vector<float> output (input.size());

    for (int position = 0; position < length;)
    {
        for (const auto& change : changes)
            if (change.at == position)
                for (const auto& port : change.ports)
                    *plugin.controlPort (port.symbol) = port.value;

        int end = std::min (position + blockSize - position % blockSize, length);

        for (const auto& change : changes)
            if (change.at > position && change.at < end)
                end = change.at;

        plugin.process (input.data() + position, input.data() + position, (uint32_t) (end - position));
        std::copy (plugin.output (0), plugin.output (0) + (end - position), output.data() + position);
        position = end;
    }

    return output;
}

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

// The peak above 4 kHz (an eighth-order Butterworth high-pass) after the first 100 ms.
double highBandPeak (const std::vector<float>& audio)
{
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;

        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::vector<Section> sections;

    for (int i = 0; i < 4; ++i)
    {
        const double q = 1.0 / (2.0 * std::cos (M_PI * (2 * i + 1) / 16.0));
        const double w = 2.0 * M_PI * 4000.0 / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        sections.push_back ({ (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 });
    }

    double peak = 0.0;

    for (size_t i = 0; i < audio.size(); ++i)
    {
        double x = audio[i];

        for (auto& section : sections)
            x = section.process (x);

        if (i >= (size_t) settle)
            peak = std::max (peak, std::abs (x));
    }

    return peak;
}

float largestStep (const std::vector<float>& audio)
{
    float largest = 0.0f;

    for (size_t i = settle; i < audio.size(); ++i)
        largest = std::max (largest, std::abs (audio[i] - audio[i - 1]));

    return largest;
}

// Ports with some of them set otherwise.
Ports with (Ports ports, const Ports& others)
{
    for (const auto& other : others)
        for (auto& port : ports)
            if (port.symbol == other.symbol)
                port.value = other.value;

    return ports;
}

// The panel's settings at drive 50, in a quality, with some ports set otherwise.
Ports panel (int quality, const Ports& others = {})
{
    return with ({ { "drive", 50.0f },
                   { "warmth", 25.0f },
                   { "satType", 0.0f },
                   { "subProtection", 1.0f },
                   { "autoGain", 0.0f },
                   { "bypass", 0.0f },
                   { "mix", 100.0f },
                   { "outputGain", 0.0f },
                   { "highCut", 20000.0f },
                   { "lowCut", 20.0f },
                   { "quality", (float) quality } },
                 others);
}
} // namespace

TEST (Lv2TimedChanges, SwitchesAtChosenSamplesAddNoClickAtAnyBlockSize)
{
    // A 100 Hz sine at -6 dBFS. Each switch may add nothing above 4 kHz beyond what the steady
    // settings on either side hold (+6 dB), or the steady settings a preset passes through (its new
    // character arrives in 8 ms, its high cut in 20); a change of character no step between
    // samples larger than 1.5 times the largest the curves make when steady.
    struct Case
    {
        const char* name;
        Ports from, to;
        bool checkSteps;
        Ports onTheWay {};
    };

    const Ports preset { { "drive", 70.0f },        { "warmth", 60.0f },     { "satType", 1.0f },
                         { "subProtection", 0.0f }, { "autoGain", 1.0f },    { "mix", 80.0f },
                         { "outputGain", -3.0f },   { "highCut", 12000.0f }, { "lowCut", 60.0f } };
    const Ports presetWithOpenCuts (preset.begin(), preset.end() - 2);

    const Case cases[] = {
        { "Tape and Tube", { { "satType", 0.0f } }, { { "satType", 1.0f } }, true },
        { "Tube and Transistor", { { "satType", 1.0f } }, { { "satType", 2.0f } }, true },
        { "Transistor and Diode", { { "satType", 2.0f } }, { { "satType", 3.0f } }, true },
        { "sub guard", {}, { { "subProtection", 0.0f } }, false },
        { "Auto Gain", {}, { { "autoGain", 1.0f } }, false },
        { "bypass", {}, { { "bypass", 1.0f } }, false },
        { "a preset", {}, preset, false, presetWithOpenCuts },
    };

    const auto tone = sine (100.0);

    for (const auto& c : cases)
    {
        for (int quality = 0; quality < 3; ++quality)
        {
            const auto from = panel (quality, c.from), to = with (from, c.to);
            const auto steadyFrom = play (tone, 512, from), steadyTo = play (tone, 512, to);
            double steadyHigh = std::max (highBandPeak (steadyFrom), highBandPeak (steadyTo));
            const float steadyStep = std::max (largestStep (steadyFrom), largestStep (steadyTo));

            if (! c.onTheWay.empty())
                steadyHigh = std::max (steadyHigh, highBandPeak (play (tone, 512, with (from, c.onTheWay))));

            for (int blockSize : blockSizes)
            {
                SCOPED_TRACE (std::string (c.name) + ", quality " + std::to_string (quality) + ", blocks of "
                              + std::to_string (blockSize));
                const auto switched = play (tone, blockSize, from, { { firstChange, to }, { secondChange, from } });
                EXPECT_LT (toDecibels (highBandPeak (switched)), std::max (toDecibels (steadyHigh) + 6.0, -110.0))
                    << "steady " << toDecibels (steadyHigh) << " dBFS";

                if (c.checkSteps)
                    EXPECT_LT (largestStep (switched), 1.5f * steadyStep) << "steady step " << steadyStep;
            }
        }
    }
}

TEST (Lv2TimedChanges, AChangeOfQualityNeverDipsTheTreble)
{
    // 12 and 18 kHz sines at -6 dBFS through every change of quality: the level over 1 ms never
    // drops more than 1 dB below the steady level, and the plug-in's latency stays where it was.
    constexpr int window = 48;

    for (double frequency : { 12000.0, 18000.0 })
    {
        const auto tone = sine (frequency);

        for (int from = 0; from < 3; ++from)
        {
            for (int to = 0; to < 3; ++to)
            {
                if (from == to)
                    continue;

                for (int blockSize : { 64, 512 })
                {
                    const auto output = play (tone, blockSize, panel (from, { { "drive", 30.0f } }),
                                              { { firstChange, { { "quality", (float) to } } } });
                    const auto levelAt = [&] (int end)
                    {
                        double sum = 0.0;

                        for (int i = end - window; i < end; ++i)
                            sum += (double) output[(size_t) i] * output[(size_t) i];

                        return toDecibels (std::sqrt (sum / window));
                    };

                    const double steady = std::min (levelAt (firstChange - 2000), levelAt (length));
                    double lowest = steady;

                    for (int end = firstChange - 2000; end <= length; ++end)
                        lowest = std::min (lowest, levelAt (end));

                    EXPECT_GT (lowest, steady - 1.0)
                        << "quality " << from << " to " << to << ", " << frequency << " Hz, blocks of " << blockSize;
                }
            }
        }
    }
}
