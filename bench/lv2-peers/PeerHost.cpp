// kestrin-peer-bench: runs the same noise through Kestrin and comparable LV2 plug-ins in one
// process, so that their speeds are measured under the same machine load.

#include "HostFeatures.h"
#include "LilvHandles.h"
#include "PeerPlugin.h"
#include "plugin/ParameterTable.h"
#include "plugin/ProductInfo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
// This URI selects Kestrin's configurations in builtInPeers and, in the final comparison, tells
// Kestrin's entries apart from the others by exact string match.
constexpr const char* kestrinUri = Kestrin::Product::lv2Uri;

// Returned when parsing the command line throws an ArgumentError; failures of lilv or of a
// configuration return 1 instead.
constexpr int exitBadArguments = 2;
// Returned only when no configuration was measured and none failed; a skipped plug-in alone never
// sets the failure flag.
constexpr int exitNothingMeasured = 77; // CTest's skip code: none of the plug-ins is installed

// A control that a host's automation moves all the time: up and down between two values, a
// new value every block, once a second. Drive automation is the busiest case for a saturator.
struct Sweep
{
    std::string symbol; // empty: nothing moves
    float low = 0.0f, high = 0.0f;
    static constexpr double periodSeconds = 1.0;

    // Maps time to a triangle that starts at low, reaches high at half a period and returns. With
    // low 20 and high 100: at 0.25 s the phase is 0.25, the triangle 0.5 and the value 60; at 0.5
    // s it is 100, and at 0.75 s it is 60 again.
    float at (double seconds) const
    {
        // For non-negative seconds fmod keeps the phase in [0, 1), so every period repeats the
        // same shape.
        const auto phase = std::fmod (seconds / periodSeconds, 1.0);
        const auto triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        return low + (float) triangle * (high - low);
    }
};

// One configuration to measure: a display name, the URI it loads, the values applied before
// instantiation, and an optional automated control. Several setups may share one URI.
struct PeerSetup
{
    std::string name;
    std::string uri;
    std::vector<ControlSetting> controls;
    Sweep sweep {};
};

// Casting each char to unsigned char keeps bytes above 127 from reaching std::tolower as negative
// values, which it does not accept.
std::string lowercase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// Every configuration saturates audibly at this level: on a 1 kHz sine peaking at -6 dBFS the
// Kestrin characters give 12 to 25 % THD, Calf Saturator 17 %, Calf Tape Simulator 20 % and
// ZamTube 8 %.
std::vector<PeerSetup> builtInPeers()
{
    // Kestrin's LV2 port symbols are its parameter IDs. Each character in the default quality,
    // then in the other qualities, named after both.
    namespace ID = Kestrin::Parameters::ID;
    // Names each setup kestrin-<type> for the standard quality and kestrin-<type>-<quality>
    // otherwise, lowercased; every setup shares the same drive, warmth and sub-protection values.
    const auto kestrin = [] (SaturationType type, Quality quality)
    {
        std::string name = std::string ("kestrin-") + lowercase (nameOf (type));

        if (quality != Quality::Standard)
            name += std::string ("-") + lowercase (nameOf (quality));

        PeerSetup setup { name,
                          kestrinUri,
                          { { ID::saturationType, (float) type },
                            { ID::drive, 60.0f },
                            { ID::warmth, 50.0f },
                            { ID::subProtection, 1.0f } } };

        // A quality for renders only plays while the host free-wheels, as in an export.
        if ((int) quality < numLiveQualities)
            setup.controls.push_back ({ ID::quality, (float) quality });
        else
            setup.controls.insert (setup.controls.end(), { { ID::renderQuality, (float) Kestrin::RenderQualities::top },
                                                           { "freeWheeling", 1.0f } });

        return setup;
    };

    // Filled quality by quality with every type, then the automated variants, then the other
    // plug-ins, so entries sharing a URI stay adjacent and main lists each bundle once.
    std::vector<PeerSetup> peers;

    for (int q = 0; q < numQualities; ++q)
        for (auto type : allSaturationTypes())
            peers.push_back (kestrin (type, static_cast<Quality> (q)));

    // The default quality again with its drive automated from 20 to 100 % and back.
    for (auto type : allSaturationTypes())
    {
        // Starting from the standard setup keeps drive among its controls. PeerPlugin::controlPort
        // finds only symbols a setting named, and main checks this before warming up.
        auto automated = kestrin (type, Quality::Standard);
        automated.name += "-automated";
        automated.sweep = { ID::drive, 20.0f, 100.0f };
        peers.push_back (automated);
    }

    // Where only three members are given, aggregate initialisation leaves sweep empty, so those
    // setups are never automated.
    const std::vector<PeerSetup> others {
        // Saturation (drive) 0.1..10, default 5: raised to 8; all else at its defaults.
        { "calf-saturator", "http://calf.sourceforge.net/plugins/Saturator", { { "drive", 8.0f } } },
        // The same with its drive automated from 2 to 10 and back.
        { "calf-saturator-automated",
          "http://calf.sourceforge.net/plugins/Saturator",
          { { "drive", 8.0f } },
          { "drive", 2.0f, 10.0f } },
        // Input gain 0.5 by default keeps the tape clean: 2 (+6 dB) drives it into saturation,
        // output 0.5 brings the level back; magnetic, mechanical and noise at their defaults.
        { "calf-tape-simulator",
          "http://calf.sourceforge.net/plugins/TapeSimulator",
          { { "level_in", 2.0f }, { "level_out", 0.5f } } },
        // Tube drive 0.1..11, default 0.1 (nearly clean): 8, with the input level at +6 dB;
        // the tone stack at its default.
        { "zamtube", "urn:zamaudio:ZamTube", { { "tubedrive", 8.0f }, { "gain", 6.0f } } },
    };

    peers.insert (peers.end(), others.begin(), others.end());
    return peers;
}

// Command-line settings, with defaults for absent options; parseArguments fills peers with every
// built-in setup when neither --only nor --plugin names one.
struct Options
{
    double seconds = 10.0;
    double warmupSeconds = 1.0;
    int repetitions = 5;
    std::vector<PeerSetup> peers;
};

// Lists every built-in setup with its controls and swept range, so each name valid for --only
// appears in the help text.
void printUsage (std::ostream& out)
{
    out << "usage: kestrin-peer-bench [--seconds S] [--warmup S] [--repetitions N]\n"
           "                          [--only NAME]... [--plugin URI [--name NAME] [--control SYMBOL=VALUE]...]...\n"
           "Without --only or --plugin it measures every built-in configuration:\n";

    for (const auto& peer : builtInPeers())
    {
        out << "  " << peer.name << "  <" << peer.uri << ">";

        for (const auto& control : peer.controls)
            out << " " << control.symbol << "=" << control.value;

        if (! peer.sweep.symbol.empty())
            out << ", " << peer.sweep.symbol << " automated " << peer.sweep.low << " to " << peer.sweep.high;

        out << "\n";
    }

    out << "Plug-ins are looked up in LV2_PATH first, then in the system LV2 paths.\n";
}

// Separates command-line mistakes, which main reports with exit code 2, from failures while
// loading or running plug-ins.
struct ArgumentError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Uses the stream's default formatting, so a minimum of 0.01 prints as 0.01 rather than with
// trailing zeros.
std::string formatNumber (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Accepts only text that strtod consumes entirely and that yields a finite value of at least
// minimum. '5x', 'inf' and 'nan' are rejected, and so is 0 for --seconds, whose minimum is 0.01.
double parseNumber (const std::string& option, const std::string& text, double minimum)
{
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (text.empty() || end != text.c_str() + text.size() || ! std::isfinite (value))
        throw ArgumentError (option + " needs a number, not '" + text + "'");

    if (value < minimum)
        throw ArgumentError (option + " must be at least " + formatNumber (minimum) + ", not '" + text + "'");

    return value;
}

// Reads options as name and value pairs. --name and --control modify the latest --plugin, so their
// order matters. Built-ins picked with --only come first, in the order given and with duplicates
// kept, followed by the custom plug-ins.
Options parseArguments (int argc, char** argv)
{
    Options options;
    std::vector<std::string> only;
    std::vector<PeerSetup> custom;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        // Checked before the pairing rule below, because --help is the only option that takes no
        // value.
        if (argument == "--help" || argument == "-h")
        {
            printUsage (std::cout);
            std::exit (0);
        }

        // A final argument with nothing after it is rejected here, whether or not it is a known
        // option.
        if (i + 1 >= argc)
            throw ArgumentError ("unknown option or missing value: '" + argument + "'");

        const std::string value = argv[++i];

        // Each value passes parseNumber with its own minimum: at least 0.01 s of run, a warm-up
        // that may be zero, and at least one repetition. The repetition count is truncated by the
        // cast, so 2.9 gives 2; Measured::median and best need that one timed run.
        if (argument == "--seconds")
            options.seconds = parseNumber (argument, value, 0.01);
        else if (argument == "--warmup")
            options.warmupSeconds = parseNumber (argument, value, 0.0);
        else if (argument == "--repetitions")
            options.repetitions = static_cast<int> (parseNumber (argument, value, 1.0));
        else if (argument == "--only")
            only.push_back (value);
        else if (argument == "--plugin")
            custom.push_back ({ value, value, {} });
        else if (argument == "--name" || argument == "--control")
        {
            if (custom.empty())
                throw ArgumentError (argument + " belongs to a --plugin given before it");

            if (argument == "--name")
            {
                // Replaces the name, which --plugin set to the URI, so an unnamed custom plug-in
                // is listed by its URI.
                custom.back().name = value;
                continue;
            }

            // The symbol is everything before the first '=' and the value everything after it:
            // 'drive=8' gives drive and 8, while '=8' or a text without '=' is rejected.
            const auto equals = value.find ('=');

            if (equals == std::string::npos || equals == 0)
                throw ArgumentError ("--control needs SYMBOL=VALUE, not '" + value + "'");

            // A minimum of -HUGE_VAL admits any finite value here; PeerPlugin::applySetting checks
            // it against the port's range later.
            const auto number = parseNumber ("--control " + value.substr (0, equals), value.substr (equals + 1), -HUGE_VAL);
            custom.back().controls.push_back ({ value.substr (0, equals), static_cast<float> (number) });
        }
        else
            throw ArgumentError ("unknown option '" + argument + "'");
    }

    // Built once, so each --only name is looked up in the same list that --help prints.
    const auto builtIns = builtInPeers();

    for (const auto& name : only)
    {
        const auto found = std::find_if (builtIns.begin(), builtIns.end(), [&] (const auto& peer) { return peer.name == name; });

        if (found == builtIns.end())
            throw ArgumentError ("no built-in configuration named '" + name + "' (see --help)");

        options.peers.push_back (*found);
    }

    options.peers.insert (options.peers.end(), custom.begin(), custom.end());

    if (options.peers.empty())
        options.peers = builtIns;

    return options;
}

// Stereo noise peaking at -6 dBFS from a fixed-seed generator, the same on every machine.
struct Noise
{
    // xorshift32 from a fixed seed yields the same sequence on every run, and drawing left and
    // right alternately makes the two channels differ. Dividing by 2^32 maps the state to about
    // [0, 1], and subtracting 0.5 centres it on zero.
    Noise (size_t numSamples, uint32_t seed) : left (numSamples), right (numSamples)
    {
        auto state = seed;
        const auto next = [&state]
        {
            state ^= state << 13; // xorshift32
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<float> (state) / 4294967296.0f - 0.5f;
        };

        for (size_t i = 0; i < numSamples; ++i)
        {
            left[i] = next();
            right[i] = next();
        }
    }

    std::vector<float> left, right;
};

// Pools every output sample of every channel into one RMS and one peak; finite latches false once
// any sample is NaN or infinite.
struct Level
{
    double sumOfSquares = 0.0;
    size_t count = 0;
    float peak = 0.0f;
    bool finite = true;

    void add (const float* samples, uint32_t numSamples)
    {
        for (uint32_t i = 0; i < numSamples; ++i)
        {
            finite = finite && std::isfinite (samples[i]);
            // Summed in double so that precision holds over many samples.
            sumOfSquares += static_cast<double> (samples[i]) * samples[i];
            peak = std::max (peak, std::abs (samples[i]));
        }

        count += numSamples;
    }

    // Silence gives minus infinity dB, and no samples at all give NaN; printf prints both as such.
    static double decibels (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -HUGE_VAL; }
    double rmsDecibels() const { return count > 0 ? decibels (std::sqrt (sumOfSquares / (double) count)) : NAN; }
    double peakDecibels() const { return count > 0 ? decibels (peak) : NAN; }
};

// One loaded configuration: its instance, the output level from the warm-up, and one elapsed time
// per repetition.
struct Measured
{
    PeerSetup peer;
    std::unique_ptr<PeerPlugin> plugin;
    Level outputLevel;
    std::vector<double> runSeconds;

    // Sorts a copy: with 5 runs it takes the third, with 4 the mean of the second and third.
    double median() const
    {
        auto sorted = runSeconds;
        std::sort (sorted.begin(), sorted.end());
        const auto middle = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
    }

    // The fastest run; like median, it needs runSeconds to be non-empty.
    double best() const { return *std::min_element (runSeconds.begin(), runSeconds.end()); }
};

// Feeds the noise from its start, so every call sees identical input. Blocks are at most
// blockLength long, and the last one is shorter: 10000 samples in 4096-sample blocks give 4096,
// 4096 and 1808. The swept value is written from each block's start time, and a null level skips
// measuring.
void run (PeerPlugin& plugin, const Sweep& sweep, const Noise& noise, size_t numSamples, uint32_t blockLength, double sampleRate,
          Level* level)
{
    // Looked up once per call, since controlPort searches by name; writing through this pointer
    // changes the value the plug-in reads in the next block.
    float* const moved = sweep.symbol.empty() ? nullptr : plugin.controlPort (sweep.symbol);

    for (size_t start = 0; start < numSamples; start += blockLength)
    {
        const auto length = static_cast<uint32_t> (std::min<size_t> (blockLength, numSamples - start));

        if (moved != nullptr)
            *moved = sweep.at ((double) start / sampleRate);
        plugin.process (noise.left.data() + start, noise.right.data() + start, length);

        if (level != nullptr)
            for (int channel = 0; channel < plugin.numOutputChannels(); ++channel)
                level->add (plugin.output (channel), length);
    }
}

// Denormal numbers in decaying filters cost hundreds of cycles each; audio hosts flush them.
void flushDenormals()
{
#if defined(__SSE__)
    // Affects only the calling thread, which is the one that runs every instance below.
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#endif
}

} // namespace

// Parses options, loads and warms up each configuration, and times all of them round robin. It
// then prints a table, key-value lines and comparisons of Kestrin's slowest configurations with
// the peers.
int main (int argc, char** argv)
{
    Options options;

    try
    {
        options = parseArguments (argc, argv);
    }
    catch (const ArgumentError& error)
    {
        std::cerr << "kestrin-peer-bench: " << error.what() << " (see --help)\n";
        return exitBadArguments;
    }

    // The sample rate, block length and atom capacity read by both the features and every
    // instance.
    const HostSettings settings;
    auto world = loadLv2World();

    if (world == nullptr)
    {
        std::cerr << "kestrin-peer-bench: lilv_world_new failed\n";
        return 1;
    }

    const auto* plugins = lilv_world_get_all_plugins (world.get());

    if (plugins == nullptr)
    {
        std::cerr << "kestrin-peer-bench: lilv found no plug-in list\n";
        return 1;
    }

    // Declared after the world and before the plug-ins: instances are freed first, then the
    // features they were made with, then the world.
    HostFeatures features (settings);

    const auto rate = settings.sampleRate;
    // Durations become sample counts rounded to the nearest sample: 10 s at 48000 Hz gives 480000.
    const auto runSamples = static_cast<size_t> (std::llround (options.seconds * rate));
    const auto warmupSamples = static_cast<size_t> (std::llround (options.warmupSeconds * rate));
    // Long enough for both the timed runs and the warm-up, since each one reads from sample zero.
    const Noise noise (std::max (runSamples, warmupSamples), 0x4b455354u);

    // Called before any instance exists, so warm-up and timing both run with denormals flushed.
    flushDenormals();

    std::vector<Measured> measured;
    bool anyFailed = false;

    // A configuration that fails to load, cannot automate its swept control or produces non-finite
    // output is left out of the timing; only a missing plug-in leaves anyFailed unset.
    for (const auto& peer : options.peers)
    {
        try
        {
            // Construction applies the controls, instantiates and activates; the entry owns the
            // instance until measured is cleared.
            Measured entry { peer, std::make_unique<PeerPlugin> (*world, plugins, features, peer.uri, peer.controls), {}, {} };

            // The second half of the warm-up shows the output level once parameters have settled.
            if (! peer.sweep.symbol.empty() && entry.plugin->controlPort (peer.sweep.symbol) == nullptr)
                throw std::runtime_error ("its control '" + peer.sweep.symbol + "' cannot be automated here");

            // A 1 s warm-up at 48000 Hz runs 24000 unmeasured samples, then 24000 that feed
            // outputLevel; an odd count gives the extra sample to the measured half.
            run (*entry.plugin, peer.sweep, noise, warmupSamples / 2, settings.maxBlockLength, rate, nullptr);
            run (*entry.plugin, peer.sweep, noise, warmupSamples - warmupSamples / 2, settings.maxBlockLength, rate,
                 &entry.outputLevel);

            if (! entry.outputLevel.finite)
                throw std::runtime_error ("its output is not finite (NaN or infinity)");

            // Moved, because the entry owns its instance.
            measured.push_back (std::move (entry));
        }
        catch (const PluginMissing& error)
        {
            std::cerr << "kestrin-peer-bench: skipping " << peer.name << ": " << error.what() << "\n";
        }
        catch (const std::exception& error)
        {
            std::cerr << "kestrin-peer-bench: error: " << peer.name << " <" << peer.uri << ">: " << error.what() << "\n";
            anyFailed = true;
        }
    }

    // Round robin, so that a change in machine load during the run touches every plug-in alike.
    for (int repetition = 0; repetition < options.repetitions; ++repetition)
    {
        // Each repetition times every configuration once in turn, and the sweep restarts at zero
        // seconds in every run.
        for (auto& entry : measured)
        {
            // steady_clock is monotonic, so a wall-clock adjustment during a run cannot distort
            // the elapsed time.
            const auto start = std::chrono::steady_clock::now();
            run (*entry.plugin, entry.peer.sweep, noise, runSamples, settings.maxBlockLength, rate, nullptr);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            entry.runSeconds.push_back (elapsed.count());
        }
    }

    // The numerator of the realtime factor: 10 s processed in a median of 0.25 s prints 40.0x.
    const auto audioSeconds = static_cast<double> (runSamples) / rate;

    // Checked after the timing loop, which does nothing when measured is empty.
    if (measured.empty())
    {
        std::cerr << "kestrin-peer-bench: no plug-in could be measured\n";
        return anyFailed ? 1 : exitNothingMeasured;
    }

    // Prints a URI and its bundle once for each run of adjacent entries that share it.
    for (size_t i = 0; i < measured.size(); ++i)
        if (i == 0 || measured[i].peer.uri != measured[i - 1].peer.uri)
            std::printf ("<%s> from %s\n", measured[i].peer.uri.c_str(), measured[i].plugin->bundlePath().c_str());

    std::printf ("%g s of noise (peak -6 dBFS) at %g Hz in %u-sample blocks, %g s warm-up, median of %d runs\n", audioSeconds,
                 rate, settings.maxBlockLength, options.warmupSeconds, options.repetitions);
    std::printf ("%-22s %3s %12s %12s %10s %12s %12s\n", "plug-in", "ch", "median s", "best s", "realtime", "out RMS dB",
                 "out peak dB");

    for (const auto& entry : measured)
        std::printf ("%-22s %3d %12.4f %12.4f %9.1fx %12.1f %12.1f\n", entry.peer.name.c_str(), entry.plugin->numInputChannels(),
                     entry.median(), entry.best(), audioSeconds / entry.median(), entry.outputLevel.rmsDecibels(),
                     entry.outputLevel.peakDecibels());

    // One key-value line per configuration, giving the realtime factor, median seconds and channel
    // count in a fixed format separate from the table.
    for (const auto& entry : measured)
        std::printf ("peer %s realtime %.3f seconds %.6f channels %d\n", entry.peer.name.c_str(), audioSeconds / entry.median(),
                     entry.median(), entry.plugin->numInputChannels());

    // Kestrin's slowest character in each quality, against Calf Saturator; and with the drive
    // automated, against Calf Saturator with its drive automated.
    const auto find = [&measured] (const std::string& name) -> const Measured*
    {
        for (const auto& entry : measured)
            if (entry.peer.name == name)
                return &entry;

        return nullptr;
    };

    // The quality a configuration plays: the render quality's while free-wheeling.
    const auto qualityOf = [] (const Measured& entry)
    {
        // Unset controls fall back to 0 for the quality and to RenderQualities::asQuality for the
        // render value; free-wheeling counts only above 0.5.
        float quality = 0.0f, renderQuality = (float) Kestrin::RenderQualities::asQuality;
        bool freeWheeling = false;

        for (const auto& control : entry.peer.controls)
        {
            if (control.symbol == Kestrin::Parameters::ID::quality)
                quality = control.value;
            else if (control.symbol == Kestrin::Parameters::ID::renderQuality)
                renderQuality = control.value;
            else if (control.symbol == "freeWheeling")
                freeWheeling = control.value > 0.5f;
        }

        const auto live = Kestrin::Qualities::liveQualityOf (quality);
        // Without free-wheeling the result is the live quality; with it, resolve combines the
        // render value with that live quality.
        return (int) (freeWheeling ? Kestrin::RenderQualities::resolve (renderQuality, live) : live);
    };

    // Divides the largest median among the Kestrin entries that isCandidate accepts by the peer's
    // median: 0.30 s against 0.20 s gives 1.50 times as long and 0.67 times as fast. Nothing is
    // printed when either side is missing.
    const auto compare = [&] (const std::string& label, const Measured* peer, auto&& isCandidate)
    {
        const Measured* slowestKestrin = nullptr;

        for (const auto& entry : measured)
            if (entry.peer.uri == kestrinUri && isCandidate (entry)
                && (slowestKestrin == nullptr || entry.median() > slowestKestrin->median()))
                slowestKestrin = &entry;

        if (slowestKestrin == nullptr || peer == nullptr)
            return;

        const auto ratio = slowestKestrin->median() / peer->median();
        std::printf ("Kestrin's slowest %s configuration, %s, takes %.2f times as long as %s (%.2f times as fast)\n",
                     label.c_str(), slowestKestrin->peer.name.c_str(), ratio, peer->peer.name.c_str(), 1.0 / ratio);
        std::printf ("ratio kestrin-slowest-%s-to-%s %.3f slowest %s\n", label.c_str(), peer->peer.name.c_str(), ratio,
                     slowestKestrin->peer.name.c_str());
    };

    // One comparison per quality, over unautomated Kestrin entries that play quality q, with
    // render setups resolved through qualityOf.
    for (int q = 0; q < numQualities; ++q)
        compare (lowercase (qualityNames[(size_t) q].name), find ("calf-saturator"),
                 [&] (const Measured& entry) { return entry.peer.sweep.symbol.empty() && qualityOf (entry) == q; });

    // Every Kestrin entry with a swept control is a candidate, whatever its quality.
    compare ("automated", find ("calf-saturator-automated"),
             [] (const Measured& entry) { return ! entry.peer.sweep.symbol.empty(); });

    measured.clear(); // free the instances while their features still exist

    // A configuration that failed makes the exit code 1 even though the others were reported.
    return anyFailed ? 1 : 0;
}
