// The LV2 bundle's library run as a host runs it, with no framework in this process: the
// features it needs, blocks of any length, the host's bypass, the latency it reports, bad
// port values, no allocation while it runs, and its state, including one that the 1.1.0
// bundle saved.
#include "UridMap.h"
#include "plugin/ParameterTable.h"
#include "plugin/lv2/PortLayout.h"
#include "support/AllocationCounter.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace Ports = Kestrin::Lv2::Ports;
namespace ID = Kestrin::Parameters::ID;
using Kestrin::Parameters::indexOf;

// Opened once and never closed, as in the host-values test: every instance uses this descriptor,
// and a failed load throws with the bundle path on each call.
const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor* loaded = []
    {
        void* library = dlopen (KESTRIN_LV2_BUNDLE "/libKestrin.so", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return (const LV2_Descriptor*) nullptr;

        auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        return entry != nullptr ? entry (0) : nullptr;
    }();

    if (loaded == nullptr)
        throw std::runtime_error (std::string ("cannot load the bundle's library: ") + KESTRIN_LV2_BUNDLE);

    return *loaded;
}

// The control port of a parameter is found from its position in the table.
std::uint32_t port (const char* id)
{
    return Ports::parameter ((std::size_t) indexOf (id));
}

// A stereo test signal: two tones and some noise, loud enough to saturate.
std::vector<std::vector<float>> testSignal (int length, double rate)
{
    // A fixed seed gives every call the same noise, so outputs of separate instances can be
    // compared sample for sample.
    std::vector<std::vector<float>> channels (2, std::vector<float> ((std::size_t) length));
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        // Peaks reach 0.65 on the left and 0.45 on the right.
        channels[0][(std::size_t) i] = (float) (0.6 * std::sin (2 * M_PI * 220 * t)) + noise (random);
        channels[1][(std::size_t) i] = (float) (0.4 * std::sin (2 * M_PI * 1330 * t)) + noise (random);
    }

    return channels;
}

// How a host lays out the audio buffers: inputs and outputs apart, each output on its own
// input, or each output on the other channel's input.
enum class Buffers
{
    apart,
    inPlace,
    crossed
};

// One plug-in instance as a host holds it: features, port buffers, runs.
class Instance
{
public:
    // The feature list is urid:map and a terminating null, or with withMap false only the
    // terminator, which the plug-in must refuse.
    explicit Instance (double rate = 48000.0, bool withMap = true) : sampleRate (rate)
    {
        features = { &mapFeature, nullptr };

        if (! withMap)
            features = { nullptr };

        // On a null handle the constructor stops here: nothing is connected or activated, and
        // exists() reports false.
        handle = descriptor().instantiate (&descriptor(), rate, KESTRIN_LV2_BUNDLE, features.data());

        if (handle == nullptr)
            return;

        // Control buffers start at each parameter's default and enabled at 1, so an instance plays
        // the defaults until a test writes a port.
        for (std::size_t i = 0; i < Kestrin::Parameters::table.size(); ++i)
            controls[Ports::parameter (i)] = Kestrin::Parameters::table[i].defaultValue;

        controls[Ports::enabled] = 1.0f;

        // Every control port; the event ports stay unconnected, as they may.
        for (std::uint32_t p = Ports::latency; p < Ports::count; ++p)
            descriptor().connect_port (handle, p, &controls[p]);

        // Activation comes after every control port is connected, which is the point at which the
        // latency test first reads the latency port.
        descriptor().activate (handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
            descriptor().cleanup (handle);
    }

    bool exists() const { return handle != nullptr; }
    // Replaces a port's buffer; nullptr disconnects it, after which writes through operator[] no
    // longer reach the plug-in.
    void connect (std::uint32_t portIndex, void* data) { descriptor().connect_port (handle, portIndex, data); }
    // A reference into the buffer connected for that port, so a value written here is read at the
    // next run.
    float& operator[] (std::uint32_t portIndex) { return controls[portIndex]; }

    // Runs `input` through in blocks of `blockLength` and returns the output, left then right.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int blockLength,
                                             Buffers buffers = Buffers::apart)
    {
        // Both are copies: the caller's input stays unchanged, and in place the output buffers
        // already hold the input when the plug-in reads them.
        auto source = input;
        auto output = input;

        // Crossed: the right input starts in the buffer that the left output will fill.
        if (buffers == Buffers::crossed)
            std::swap (output[0], output[1]);

        // The last block takes what remains: 24000 samples in blocks of 511 give 46 full blocks
        // and one of 494.
        const auto length = (int) input[0].size();

        for (int start = 0; start < length; start += blockLength)
            runBlock (source, output, start, std::min (blockLength, length - start), buffers);

        return output;
    }

    // Runs one block from `source` (or, in place or crossed, from `output`) into `output`.
    void runBlock (std::vector<std::vector<float>>& source, std::vector<std::vector<float>>& output, int start, int count,
                   Buffers buffers = Buffers::apart)
    {
        float* in[2] { source[0].data(), source[1].data() };

        // In place and crossed, the plug-in reads from the output buffers, which the earlier
        // blocks of output have not yet reached at this offset.
        if (buffers == Buffers::inPlace)
            in[0] = output[0].data(), in[1] = output[1].data();
        else if (buffers == Buffers::crossed)
            in[0] = output[1].data(), in[1] = output[0].data();

        // Audio ports are connected again before each block, at the block's offset, as hosts may
        // move buffers between runs.
        descriptor().connect_port (handle, Ports::inLeft, in[0] + start);
        descriptor().connect_port (handle, Ports::inRight, in[1] + start);
        descriptor().connect_port (handle, Ports::outLeft, output[0].data() + start);
        descriptor().connect_port (handle, Ports::outRight, output[1].data() + start);
        descriptor().run (handle, (uint32_t) count);
    }

    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
    }

    // What the plug-in stores, by key.
    struct Stored
    {
        std::string value;
        std::uint32_t type = 0, flags = 0;
    };

    // The store callback files each value under its key, a repeated key keeping the last; the map
    // is what restore later offers back.
    std::map<std::uint32_t, Stored> save()
    {
        std::map<std::uint32_t, Stored> stored;
        const auto status = state().save (
            handle,
            [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
            {
            (*static_cast<std::map<std::uint32_t, Stored>*> (h))[key] = { std::string (static_cast<const char*> (value), size),
                                                                          type, flags };
            return LV2_STATE_SUCCESS;
            },
            &stored, 0, features.data());
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
        return stored;
    }

    // Keys absent from the map are answered with nullptr, so the plug-in sees them as missing; the
    // status is returned for the test to check.
    LV2_State_Status restore (const std::map<std::uint32_t, Stored>& stored)
    {
        return state().restore (
            handle,
            [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
            const auto& map = *static_cast<const std::map<std::uint32_t, Stored>*> (h);
            const auto found = map.find (key);

            if (found == map.end())
                return nullptr;

            *size = found->second.value.size();
            *type = found->second.type;
            *flags = found->second.flags;
            return found->second.value.data();
            },
            const_cast<std::map<std::uint32_t, Stored>*> (&stored), 0, features.data());
    }

    // One map for the whole process, so a state saved by one instance is restored by another under
    // the same URIDs.
    static UridMap& urids()
    {
        static UridMap map;
        return map;
    }

    const double sampleRate;

private:
    // Built from urids(), so every instance hands the plug-in the same map.
    LV2_Feature mapFeature { LV2_URID__map, urids().mapFeature() };
    std::vector<const LV2_Feature*> features;
    LV2_Handle handle = nullptr;
    // One float per port index, so parameter, latency, enabled and free-wheeling ports each have
    // their own slot.
    std::array<float, Ports::count> controls {};
};

// Over samples [from, to) of every channel; to the end by default.
float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b, std::size_t from = 0,
                     std::size_t to = std::numeric_limits<std::size_t>::max())
{
    // Channels of b must be at least as long as those of a; each channel's end is clamped to its
    // own size, so the default to means the end of the channel.
    float worst = 0.0f;

    for (std::size_t ch = 0; ch < a.size(); ++ch)
        for (std::size_t i = from; i < std::min (to, a[ch].size()); ++i)
            worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));

    return worst;
}

bool allFinite (const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (const auto sample : channel)
            if (! std::isfinite (sample))
                return false;

    return true;
}

// The settings most tests play: far from the defaults in every parameter.
void setNonDefaults (Instance& instance)
{
    // Quality, render quality and bypass are left at their defaults.
    instance[port (ID::saturationType)] = 3.0f;
    instance[port (ID::drive)] = 72.5f;
    instance[port (ID::warmth)] = 60.0f;
    instance[port (ID::mix)] = 80.0f;
    instance[port (ID::outputGain)] = -6.0f;
    instance[port (ID::highCut)] = 9000.0f;
    instance[port (ID::lowCut)] = 80.0f;
    instance[port (ID::subProtection)] = 0.0f;
}
} // namespace

TEST (Lv2Plugin, NeedsOnlyUridMap)
{
    EXPECT_TRUE (Instance (48000.0, true).exists());
    EXPECT_FALSE (Instance (48000.0, false).exists()) << "instantiated without urid:map, which its state needs";

    // A sample rate of zero, a negative one and NaN must each make instantiation fail.
    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (Instance (rate).exists()) << "sample rate " << rate;
}

TEST (Lv2Plugin, EveryBlockLengthAndBufferLayoutPlayTheSameSamples)
{
    const auto input = testSignal (24000, 48000.0);
    Instance reference;
    setNonDefaults (reference);
    const auto expected = reference.process (input, 512);
    // Guards the comparisons below: if the settings left the signal unchanged, equal outputs would
    // prove nothing.
    ASSERT_GT (maxDifference (expected, input), 0.05f) << "the settings changed nothing";

    // Lengths below, around and above the reference 512, down to single samples and up to the
    // whole signal as one block.
    for (const auto blockLength : { 1, 7, 64, 511, 513, 1000, 4096, 24000 })
    {
        for (const auto buffers : { Buffers::apart, Buffers::inPlace, Buffers::crossed })
        {
            Instance instance;
            setNonDefaults (instance);
            // Single samples take the engine's scalar loops, which round differently (-160 dB).
            EXPECT_LE (maxDifference (instance.process (input, blockLength, buffers), expected),
                       blockLength == 1 ? 1.0e-8f : 0.0f)
                << "blocks of " << blockLength << ", buffers " << (int) buffers;
        }
    }
}

TEST (Lv2Plugin, TheEventPortsChangeNothingAndTheEventOutputIsAnEmptySequence)
{
    // The ports kept from the 1.1.0 bundle: a host may connect them, or not.
    const auto input = testSignal (9600, 48000.0);
    Instance reference;
    setNonDefaults (reference);
    const auto expected = reference.process (input, 480);

    Instance instance;
    setNonDefaults (instance);

    struct alignas (LV2_Atom_Sequence) Events
    {
        LV2_Atom_Sequence sequence;
        std::uint8_t space[256];
    } eventsIn {}, eventsOut {};

    // An empty input sequence: the atom's size covers only the body's header, so it holds no
    // events.
    eventsIn.sequence.atom = { (std::uint32_t) sizeof (LV2_Atom_Sequence_Body), Instance::urids().map (LV2_ATOM__Sequence) };
    // As hosts hand over an output: its size is the capacity, its type anything.
    eventsOut.sequence.atom = { (std::uint32_t) (sizeof (Events) - sizeof (LV2_Atom)), 0 };
    // The rest of the output is filled with a non-zero pattern; the checks below read only the
    // header the plug-in writes.
    std::memset (eventsOut.space, 0xab, sizeof (eventsOut.space));
    instance.connect (Ports::eventsIn, &eventsIn);
    instance.connect (Ports::eventsOut, &eventsOut);

    EXPECT_EQ (maxDifference (instance.process (input, 480), expected), 0.0f);
    EXPECT_EQ (eventsOut.sequence.atom.type, Instance::urids().map (LV2_ATOM__Sequence));
    EXPECT_EQ (eventsOut.sequence.atom.size, sizeof (LV2_Atom_Sequence_Body)) << "the event output is not empty";
}

TEST (Lv2Plugin, WhileTheHostFreeWheelsTheRenderQualityPlays)
{
    // An export in Ardour: free-wheeling, the render quality plays (Best here, which can also be
    // played live, to compare with), at the latency reported all along; "As Quality" plays the
    // quality as set, and so does a host that never connects the port.
    const auto input = testSignal (9600, 48000.0);
    // A free-wheeling value of nullopt disconnects the port instead of writing it.
    const auto render = [&] (float quality, float renderQuality, std::optional<float> freeWheeling)
    {
        Instance instance;
        setNonDefaults (instance);
        instance[port (ID::quality)] = quality;
        instance[port (ID::renderQuality)] = renderQuality;

        if (freeWheeling)
            instance[Ports::freeWheeling] = *freeWheeling;
        else
            instance.connect (Ports::freeWheeling, nullptr);

        // Also returns the latency port's value after processing, to compare reported latency
        // between modes.
        return std::pair { instance.process (input, 480), instance[Ports::latency] };
    };

    // The export below is expected to equal this output, so render quality 1 while free-wheeling
    // must play what quality 2 plays live.
    const auto [bestLive, bestLatency] = render (2.0f, 0.0f, 0.0f);
    const auto [standardLive, standardLatency] = render (0.0f, 1.0f, 0.0f);
    const auto [exported, exportLatency] = render (0.0f, 1.0f, 1.0f);
    EXPECT_EQ (maxDifference (exported, bestLive), 0.0f);
    EXPECT_GT (maxDifference (exported, standardLive), 1.0e-3f);
    // All three latencies are equal, so an export is not shifted against what was reported while
    // playing.
    EXPECT_EQ (exportLatency, standardLatency);
    EXPECT_EQ (exportLatency, bestLatency);

    EXPECT_EQ (maxDifference (render (0.0f, 0.0f, 1.0f).first, standardLive), 0.0f) << "As Quality";
    EXPECT_EQ (maxDifference (render (0.0f, 1.0f, std::nullopt).first, standardLive), 0.0f) << "the port left unconnected";
}

TEST (Lv2Plugin, EveryControlPortMayBeLeftUnconnectedAndThenPlaysItsDefault)
{
    const auto input = testSignal (9600, 48000.0);
    Instance reference;
    const auto expected = reference.process (input, 480);

    Instance instance;
    setNonDefaults (instance);

    // The latency port is disconnected too, so the plug-in must run with no place to report it.
    for (std::uint32_t p = Ports::latency; p < Ports::count; ++p)
        instance.connect (p, nullptr);

    EXPECT_EQ (maxDifference (instance.process (input, 480), expected), 0.0f);
}

TEST (Lv2Plugin, TheHostsBypassIsOurBypassPathSampleForSample)
{
    // The enabled port switched off halfway, and our own bypass port switched on at the same
    // sample: the same fade, latency and cut filters.
    const auto input = testSignal (19200, 48000.0);
    // The switch is written at sample 9600, a multiple of the 480-sample block, so it lands at the
    // start of a run.
    auto run = [&] (std::uint32_t switchPort, float off)
    {
        Instance instance;
        setNonDefaults (instance);
        auto source = input;
        auto output = input;

        for (int start = 0; start < 19200; start += 480)
        {
            if (start == 9600)
                instance[switchPort] = off;

            instance.runBlock (source, output, start, 480);
        }

        return output;
    };

    const auto hostBypass = run (Ports::enabled, 0.0f);
    const auto ourBypass = run (port (ID::bypass), 1.0f);
    EXPECT_EQ (maxDifference (hostBypass, ourBypass), 0.0f);

    Instance wet;
    setNonDefaults (wet);
    const auto wetOutput = wet.process (input, 480);
    // Up to the switch the output must equal a run that never switches.
    EXPECT_EQ (maxDifference (hostBypass, wetOutput, 0, 9600), 0.0f) << "the output changed before the switch";
    // The block right after the switch is skipped, as a fade may be under way there; from then on
    // the output must differ from the wet one.
    EXPECT_GT (maxDifference (hostBypass, wetOutput, 9600 + 480), 0.1f) << "the host's bypass did not bypass";
}

TEST (Lv2Plugin, ReportsTheLatencyEveryModeIsAlignedToFromTheMomentThePortIsConnected)
{
    // Some hosts (Audacity) read the latency port after connect_port and before the first run:
    // it must hold the latency from then on, or they apply the plug-in a few samples late.
    struct Case
    {
        double rate;
        float mix, bypass, quality;
    };

    for (const auto& c :
         { Case { 44100.0, 100.0f, 0.0f, 0.0f }, Case { 48000.0, 100.0f, 0.0f, 0.0f }, Case { 48000.0, 50.0f, 0.0f, 1.0f },
           Case { 48000.0, 100.0f, 1.0f, 2.0f }, Case { 48000.0, 100.0f, 0.0f, 2.0f }, Case { 96000.0, 0.0f, 0.0f, 1.0f },
           Case { 192000.0, 100.0f, 1.0f, 0.0f } })
    {
        Instance instance (c.rate);
        // Read after connect and activate, before any run, as the comment above requires.
        const float beforeAnyRun = instance[Ports::latency];
        instance[port (ID::mix)] = c.mix;
        instance[port (ID::bypass)] = c.bypass;
        instance[port (ID::quality)] = c.quality;
        instance[port (ID::subProtection)] = 0.0f;
        // A single impulse of 0.25 at sample 1000 in both channels, processed as one block of
        // 4096.
        std::vector<std::vector<float>> impulse (2, std::vector<float> (4096, 0.0f));
        impulse[0][1000] = impulse[1][1000] = 0.25f;
        const auto output = instance.process (impulse, 4096);
        const auto latency = instance[Ports::latency];

        ASSERT_EQ (latency, std::round (latency)) << "a latency of a fraction of a sample";
        EXPECT_EQ (beforeAnyRun, latency) << "at " << c.rate << " Hz, read before the first run";
        EXPECT_GE (latency, 1.0f);
        EXPECT_LE (latency, 256.0f);
        // Index of the largest absolute sample in the left output: with a reported latency of 64
        // it must be 1064.
        const auto peak = std::max_element (output[0].begin(), output[0].end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); })
                          - output[0].begin();
        EXPECT_EQ (peak, 1000 + (int) latency)
            << "at " << c.rate << " Hz, mix " << c.mix << ", bypass " << c.bypass << ", quality " << c.quality;
    }
}

TEST (Lv2Plugin, RunsWithoutAllocatingWhileEveryPortMoves)
{
    // Counting a construction first proves the counter sees allocations made inside the library;
    // otherwise the zero expected below would prove nothing.
    long allocationsToInstantiate = 0;
    {
        KestrinTest::ScopedAllocationCounter counter;
        Instance seen;
        allocationsToInstantiate = counter.getCount();
    }
    ASSERT_GT (allocationsToInstantiate, 0) << "the counter does not see the library's allocations";

    Instance instance;
    auto input = testSignal (48000, 48000.0);
    auto output = input;
    std::mt19937 random (3);
    // The counter starts after the instance, signal and output exist, so only the runs are
    // counted.
    KestrinTest::ScopedAllocationCounter counter;

    // 48000 samples in blocks of 256 give 187 full blocks; the last 128 samples are not run.
    for (int start = 0; start + 256 <= 48000; start += 256)
    {
        for (std::size_t i = 0; i < Kestrin::Parameters::table.size(); ++i)
        {
            const auto& spec = Kestrin::Parameters::table[i];
            // Each block every parameter takes one of 1000 evenly spaced values across its range,
            // 0 giving start and 999 giving end.
            instance[Ports::parameter (i)] = spec.start + (spec.end - spec.start) * (float) (random() % 1000) / 999.0f;
        }

        // The host's bypass is switched on in every seventh block, blocks 0, 7, 14 and so on.
        instance[Ports::enabled] = (start / 256) % 7 == 0 ? 0.0f : 1.0f;
        instance.runBlock (input, output, start, 256);
    }

    EXPECT_EQ (counter.getCount(), 0);
    // Whatever the moving ports did, no sample may be NaN or infinite.
    EXPECT_TRUE (allFinite (output));
}

TEST (Lv2Plugin, APortWithoutANumberKeepsTheValueAndOneOutOfRangeIsClamped)
{
    const auto input = testSignal (9600, 48000.0);
    Instance steady;
    steady[port (ID::drive)] = 100.0f;
    steady[port (ID::outputGain)] = 24.0f;
    // The reference plays the values held all along, which both bad values must leave in place.
    const auto expected = steady.process (input, 480);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        Instance instance;
        instance[port (ID::drive)] = 100.0f;
        instance[port (ID::outputGain)] = 24.0f;
        auto source = input;
        auto output = input;

        for (int start = 0; start < 9600; start += 480)
        {
            if (start == 4800)
                instance[port (ID::drive)] = instance[port (ID::outputGain)] = bad;

            instance.runBlock (source, output, start, 480);
        }

        EXPECT_EQ (maxDifference (output, expected), 0.0f) << "a port holding " << bad;
    }

    Instance beyond;
    beyond[port (ID::drive)] = 1.0e9f;
    beyond[port (ID::outputGain)] = 99.0f;
    beyond[port (ID::saturationType)] = 42.0f;
    Instance atTheEnds;
    atTheEnds[port (ID::drive)] = 100.0f;
    atTheEnds[port (ID::outputGain)] = 24.0f;
    atTheEnds[port (ID::saturationType)] = 3.0f;
    // Values beyond the range must play exactly as the values the test takes as the range's ends.
    EXPECT_EQ (maxDifference (beyond.process (input, 480), atTheEnds.process (input, 480)), 0.0f);
}

TEST (Lv2Plugin, ASavedStatePlaysInANewInstanceUntilAPortMoves)
{
    const auto input = testSignal (9600, 48000.0);
    Instance original;
    setNonDefaults (original);
    // The ports are applied by a run before saving, so the state holds them.
    original.process (input, 512);
    const auto stored = original.save();
    // A single key, stored as a string that is both plain data and portable.
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored.begin()->second.type, Instance::urids().map (LV2_ATOM__String));
    EXPECT_EQ (stored.begin()->second.flags & (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE),
               (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

    Instance withTheSettings;
    setNonDefaults (withTheSettings);
    const auto expected = withTheSettings.process (input, 512);

    // Ports at the defaults, as in a host that keeps no port values: the state plays.
    Instance restored;
    // The restored instance's ports still hold defaults; the output must nevertheless follow the
    // state.
    ASSERT_EQ (restored.restore (stored), LV2_STATE_SUCCESS);
    EXPECT_EQ (maxDifference (restored.process (input, 512), expected), 0.0f);

    // Then the host moves one port: that parameter follows it, the others stay restored.
    restored[port (ID::drive)] = 10.0f;
    Instance moved;
    setNonDefaults (moved);
    // The moved instance plays the signal once first, as the restored one did, so both start the
    // second pass with the same history.
    moved.process (input, 512);
    moved[port (ID::drive)] = 10.0f;
    EXPECT_EQ (maxDifference (restored.process (input, 512), moved.process (input, 512)), 0.0f);
}

TEST (Lv2Plugin, AStateThatIsNotOursChangesNothing)
{
    const auto input = testSignal (4800, 48000.0);
    Instance untouched;
    setNonDefaults (untouched);
    const auto expected = untouched.process (input, 480);
    const auto key = Instance::urids().map ("urn:tarnwick:kestrin:StateString");
    const auto string = Instance::urids().map (LV2_ATOM__String);

    // An empty state, malformed strings, a value typed Chunk rather than String, and the right
    // value under someone else's key: each restore must leave the playing settings alone.
    const std::map<std::uint32_t, Instance::Stored> foreign[] {
        {},
        { { key, { "12.hello", string, 0 } } },
        { { key, { "not base64 at all!", string, 0 } } },
        { { key, { std::string ("5.AAAAAAA\0", 10), Instance::urids().map (LV2_ATOM__Chunk), 0 } } },
        { { Instance::urids().map ("urn:someone:else"), { "1.A", string, 0 } } },
    };

    for (const auto& stored : foreign)
    {
        Instance instance;
        setNonDefaults (instance);
        // The returned status is not checked, only that playback is unchanged.
        instance.restore (stored);
        EXPECT_EQ (maxDifference (instance.process (input, 480), expected), 0.0f);
    }
}

TEST (Lv2Plugin, AStateSavedByTheFirstBundleRestoresItsSettings)
{
    // tests/fixtures/lv2-state-1.1.0: a state the 1.1.0 bundle saved through lilv.
    std::ifstream file (KESTRIN_FIXTURES_DIR "/lv2-state-1.1.0/state.ttl");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch match;
    const auto turtle = text.str();
    // Captures the quoted text after the StateString predicate in the Turtle file.
    ASSERT_TRUE (std::regex_search (turtle, match, std::regex (R"re(<urn:tarnwick:kestrin:StateString> "([^"]+)")re")));
    const auto value = match[1].str();

    // Its settings, rendered as it rendered then: the quality as set ("As Quality").
    const auto input = testSignal (9600, 48000.0);
    Instance withItsSettings;
    setNonDefaults (withItsSettings);
    // Render quality 0, "As Quality", so the quality plays as set.
    withItsSettings[port (ID::renderQuality)] = 0.0f;
    const auto expected = withItsSettings.process (input, 512);

    Instance restored;
    // The value is passed with its terminating NUL counted in the size, as an atom string carries
    // it.
    ASSERT_EQ (restored.restore ({ { Instance::urids().map ("urn:tarnwick:kestrin:StateString"),
                                     { std::string (value.c_str(), value.size() + 1), Instance::urids().map (LV2_ATOM__String),
                                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE } } }),
               LV2_STATE_SUCCESS);
    EXPECT_EQ (maxDifference (restored.process (input, 512), expected), 0.0f);

    // And what it saves now restores in the same way.
    Instance again;
    // The state it saves now, restored into a fresh instance with default ports, must play as the
    // same settings set directly.
    again.restore (restored.save());
    Instance fresh;
    setNonDefaults (fresh);
    fresh[port (ID::renderQuality)] = 0.0f;
    EXPECT_EQ (maxDifference (again.process (input, 512), fresh.process (input, 512)), 0.0f);
}
