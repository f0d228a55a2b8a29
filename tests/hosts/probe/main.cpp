// Test helper for the host tests: writes a test signal, plays it through a JACK graph
// while recording the result, compares two recordings, and tells the latency the
// processor reports, for checking what a host was told.
#include "AudioComparison.h"
#include "JackPlayRecord.h"
#include "plugin/PluginProcessor.h"
#include "TestSignal.h"
#include "WavFiles.h"

#include <iostream>

namespace
{
// A failed check or I/O error returns 1; bad command-line use returns 2.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Prints the message and the full synopsis to stderr, and returns the usage exit code so callers
// can return it directly.
int usage (const juce::String& message)
{
    std::cerr << "host-probe: " << message << "\n"
              << "Usage: host-probe signal OUT.wav [--seconds S] [--rate HZ]\n"
                 "       host-probe play-record IN.wav OUT.wav --play-to PORT,... --record-from PORT,...\n"
                 "                  [--client NAME] [--timeout S]\n"
                 "       host-probe compare EXPECTED.wav ACTUAL.wav --max-lag N\n"
                 "                  (--at-most DIFF | --at-least DIFF) [--lag N]\n"
                 "       host-probe latency [--rate HZ] [--block N] [--quality N] [--render-quality N]\n"
                 "       host-probe normalise PARAMETER_ID VALUE\n"
                 "       host-probe parameters\n";
    return exitUsage;
}

int fail (const juce::String& message)
{
    std::cerr << "host-probe: " << message << "\n";
    return exitFailure;
}

// Words without a leading "--" go to positional, in order. Each "--name value" pair goes to
// options under "name". Error is non-empty when parsing stopped early.
struct Arguments
{
    juce::StringArray positional;
    juce::StringPairArray options;
    juce::String error;
};

// Starts at argv[first]. An option always consumes the next word as its value, even if that word
// begins with "--".
Arguments parse (int argc, char* argv[], int first)
{
    Arguments arguments;

    for (int i = first; i < argc; ++i)
    {
        const juce::String argument (juce::CharPointer_UTF8 (argv[i]));

        if (! argument.startsWith ("--"))
        {
            arguments.positional.add (argument);
            continue;
        }

        // A trailing option with no value stops parsing and reports it.
        if (i + 1 >= argc)
        {
            arguments.error = argument + " needs a value";
            return arguments;
        }

        // For example, "--rate 44100" stores rate = "44100". A repeated option replaces the
        // earlier value.
        arguments.options.set (argument.substring (2), juce::CharPointer_UTF8 (argv[++i]));
    }

    return arguments;
}

// Relative paths are resolved against the working directory; absolute paths pass through
// unchanged.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String dBFS (float level)
{
    return juce::String (juce::Decibels::gainToDecibels (level, -300.0f), 1) + " dBFS";
}

int writeSignal (const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
        return usage ("signal needs OUT.wav");

    // Non-numeric text parses as 0, which the range check then rejects.
    const auto seconds = arguments.options.getValue ("seconds", "3").getDoubleValue();
    const auto rate = arguments.options.getValue ("rate", "48000").getDoubleValue();

    // The negated form makes a NaN value fail too.
    if (! (seconds > 0.0 && seconds <= 600.0) || ! (rate >= 8000.0 && rate <= 384000.0))
        return usage ("--seconds must lie in (0, 600] and --rate in [8000, 384000]");

    if (! HostProbe::writeFloatWav (fileArgument (arguments.positional[0]), HostProbe::makeTestSignal (rate, seconds), rate))
        return fail (arguments.positional[0] + ": cannot be written");

    return 0;
}

int playRecord (const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return usage ("play-record needs IN.wav and OUT.wav");

    auto input = HostProbe::readWav (fileArgument (arguments.positional[0]));

    if (! input)
        return fail (arguments.positional[0] + ": not a readable WAV file");

    HostProbe::PlayRecordRequest request;
    // The decoded samples are moved, not copied, since the input is not used again.
    request.signal = std::move (input->samples);
    request.sampleRate = input->sampleRate;
    // Ports are given as a comma-separated list with no quoting, for example
    // "system:playback_1,system:playback_2".
    request.playTo = juce::StringArray::fromTokens (arguments.options["play-to"], ",", "");
    request.recordFrom = juce::StringArray::fromTokens (arguments.options["record-from"], ",", "");
    request.clientName = arguments.options.getValue ("client", request.clientName);
    request.timeoutSeconds = arguments.options.getValue ("timeout", "60").getDoubleValue();

    const auto result = HostProbe::playAndRecord (request);

    // With no recording, the reason comes back in the result's error text.
    if (! result.recording)
        return fail (result.error);

    std::cout << "JACK period: " << result.periodFrames << " frames, xruns: " << result.xruns << "\n";

    // The recording is saved at the input file's sample rate.
    if (! HostProbe::writeFloatWav (fileArgument (arguments.positional[1]), *result.recording, request.sampleRate))
        return fail (arguments.positional[1] + ": cannot be written");

    return 0;
}

int compare (const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return usage ("compare needs EXPECTED.wav and ACTUAL.wav");

    const auto atMost = arguments.options.containsKey ("at-most");
    const auto atLeast = arguments.options.containsKey ("at-least");

    // Rejects both or neither of --at-most and --at-least, and a missing --max-lag.
    if (atMost == atLeast || ! arguments.options.containsKey ("max-lag"))
        return usage ("compare needs --max-lag and exactly one of --at-most and --at-least");

    const auto expected = HostProbe::readWav (fileArgument (arguments.positional[0]));
    const auto actual = HostProbe::readWav (fileArgument (arguments.positional[1]));

    // If both files fail to read, only the expected file is named.
    if (! expected || ! actual)
        return fail ((expected ? arguments.positional[1] : arguments.positional[0]) + ": not a readable WAV file");

    // The sample rates must match exactly; no resampling is done.
    if (expected->samples.getNumChannels() != actual->samples.getNumChannels() || expected->sampleRate != actual->sampleRate)
        return fail ("the files differ in channel count or sample rate");

    // This is the peak absolute sample across all channels.
    const auto expectedPeak = expected->samples.getMagnitude (0, expected->samples.getNumSamples());
    const auto actualPeak = actual->samples.getMagnitude (0, actual->samples.getNumSamples());

    // Two silent files would match perfectly and prove nothing.
    if (expectedPeak < 0.01f || actualPeak < 0.01f)
        return fail ("a file is (nearly) silent: peaks " + dBFS (expectedPeak) + " and " + dBFS (actualPeak));

    const auto alignment = HostProbe::findBestAlignment (expected->samples, actual->samples,
                                                         arguments.options["max-lag"].getIntValue());

    std::cout << "best lag: " << alignment.lag << " samples over " << alignment.comparedFrames << " frames"
              << "; max abs difference: " << alignment.maxDifference << " (" << dBFS (alignment.maxDifference)
              << "); rms difference: " << alignment.rmsDifference << " (" << dBFS (alignment.rmsDifference)
              << "); peaks: expected " << dBFS (expectedPeak) << ", actual " << dBFS (actualPeak) << "\n";

    // --lag is optional; when given, the best lag found must equal it exactly.
    if (arguments.options.containsKey ("lag") && alignment.lag != arguments.options["lag"].getIntValue())
        return fail ("expected a lag of " + arguments.options["lag"] + " samples");

    // Whichever bound was given is the threshold for the aligned maximum difference.
    const auto limit = (atMost ? arguments.options["at-most"] : arguments.options["at-least"]).getFloatValue();

    // Written negated so a NaN difference fails the check.
    if (atMost && ! (alignment.maxDifference <= limit))
        return fail ("the files differ by more than " + juce::String (limit));

    // With --at-least, the files are required to differ, for example to prove a setting had an
    // audible effect.
    if (atLeast && ! (alignment.maxDifference >= limit))
        return fail ("the files differ by less than " + juce::String (limit));

    return 0;
}
int printLatency (const Arguments& arguments)
{
    // This is declared before the processor, so the JUCE runtime outlives it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrinAudioProcessor processor;
    auto& quality = *processor.apvts.getParameter (Kestrin::Parameters::ID::quality);
    // --quality is given in plain units, default 0, and converted to the parameter's 0..1 value
    // before being set.
    quality.setValueNotifyingHost (quality.convertTo0to1 (arguments.options.getValue ("quality", "0").getFloatValue()));
    auto& renderQuality = *processor.apvts.getParameter (Kestrin::Parameters::ID::renderQuality);
    // When --render-quality is omitted, the parameter's own default is written back, so it stays
    // unchanged.
    const auto renderDefault = renderQuality.convertFrom0to1 (renderQuality.getDefaultValue());
    renderQuality.setValueNotifyingHost (renderQuality.convertTo0to1 (
        arguments.options.getValue ("render-quality", juce::String (renderDefault)).getFloatValue()));
    // The latency is read only after prepareToPlay, since it depends on the rate and block size
    // given here.
    processor.prepareToPlay (arguments.options.getValue ("rate", "48000").getDoubleValue(),
                             arguments.options.getValue ("block", "512").getIntValue());
    std::cout << processor.getLatencySamples() << "\n";
    return 0;
}
// A plain value as the 0..1 value a host exchanges through VST3 and similar interfaces.
int printNormalised (const Arguments& arguments)
{
    // Takes a parameter ID and a plain value; prints the value normalised to 0..1 with 9 decimals.
    if (arguments.positional.size() != 2)
        return usage ("normalise needs PARAMETER_ID and VALUE");

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrinAudioProcessor processor;
    auto* parameter = processor.apvts.getParameter (arguments.positional[0]);

    if (parameter == nullptr)
        return fail ("no parameter '" + arguments.positional[0] + "'");

    std::cout << juce::String (parameter->convertTo0to1 (arguments.positional[1].getFloatValue()), 9) << "\n";
    return 0;
}
// The processor's parameters, one a line, in the table's order: ID, kind (number, choice or
// toggle), default, minimum and maximum in plain units, and "preset" for one that presets carry
// or "session" for a setting of the session.
int printParameters()
{
    // Parameters come from getParameters(), so the output order is the processor's registration
    // order.
    KestrinAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        // Parameters that are not ranged have no range to print and are skipped.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        // Choice is tested before toggle; anything else ranged is reported as a number.
        const auto kind = dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr ? "choice"
                          : dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr ? "toggle"
                                                                                        : "number";
        const auto& range = ranged->getNormalisableRange();
        // Each line reads, for example, "mix number 100.000000000 0.000000000 100.000000000
        // preset". The default is converted back from 0..1 to plain units.
        std::cout << ranged->getParameterID() << " " << kind << " "
                  << juce::String (ranged->convertFrom0to1 (ranged->getDefaultValue()), 9) << " " << juce::String (range.start, 9)
                  << " " << juce::String (range.end, 9) << " "
                  << (Kestrin::Parameters::table[(size_t) Kestrin::indexOfParameter (ranged->getParameterID())].isInPresets()
                          ? "preset"
                          : "session")
                  << "\n";
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
        return usage ("missing command");

    const juce::String command (argv[1]);
    // Options are parsed from argv[2] on, before the command is checked, so a malformed option is
    // reported even for an unknown command.
    const auto arguments = parse (argc, argv, 2);

    if (arguments.error.isNotEmpty())
        return usage (arguments.error);

    if (command == "signal")
        return writeSignal (arguments);

    if (command == "play-record")
        return playRecord (arguments);

    if (command == "compare")
        return compare (arguments);

    if (command == "latency")
        return printLatency (arguments);

    if (command == "normalise")
        return printNormalised (arguments);

    if (command == "parameters")
        return printParameters();

    // Any command not matched above gets the usage text and exit code 2.
    return usage ("unknown command '" + command + "'");
}
