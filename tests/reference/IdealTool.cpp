// kestrin-ideal: a steady sine through the ideal of the design (IdealRender: the whole path in
// double, the saturation at 64 times the rate, an exact band limit), and what came out: the
// fundamental, the THD, the second to seventh harmonics and what folds back, as
// kestrin-peer-aliasing and the quality tests measure them on the engine (20 Hz - 20 kHz,
// outside 6 Hz of DC and of every harmonic, against the fundamental).
#include "IdealRender.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
// Printed on stderr after the message of any UsageError.
constexpr const char* usage =
    "usage: kestrin-ideal --character tape|tube|transistor|diode --drive PERCENT --warmth PERCENT --frequency HZ\n"
    "                     [--level DBFS (-6)] [--rate HZ (48000)] [--mix PERCENT (100)] [--sub-protection]\n"
    "                     [--auto-gain] [--factor N (64)] [--plain]\n"
    "  --plain evaluates the curves sample by sample instead of averaging them over each step.\n";

// Thrown only for a bad command line, so main can tell it apart from the std::invalid_argument of
// renderIdeal. Both exit with code 2, but only this one also prints the usage.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Lowers its own copy byte by byte. Each char goes through unsigned char first, since std::tolower
// is defined only for unsigned char values and EOF.
std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);

    return text;
}

// Accepts text only if std::stod consumes all of it and gives a finite value inside [lowest,
// highest]. "12" passes, "12dB" fails on used != size, "inf" and "nan" fail isfinite, and "" or
// "x" make stod throw, which sets used to 0.
double number (const std::string& option, const std::string& text, double lowest, double highest)
{
    size_t used = 0;
    double value = 0.0;

    try
    {
        value = std::stod (text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }

    if (used == 0 || used != text.size() || ! std::isfinite (value))
        throw UsageError (option + " needs a number, not \"" + text + "\"");

    if (value < lowest || value > highest)
        throw UsageError (option + " must lie between " + std::to_string (lowest) + " and " + std::to_string (highest) + ", not "
                          + text);

    return value;
}

// Matches the text against each type's nameOf without regard to case. With no match, the error
// lists the lowered names, joined by commas.
SaturationType characterNamed (const std::string& text)
{
    std::string known;

    for (auto type : allSaturationTypes())
    {
        if (lowerCase (nameOf (type)) == lowerCase (text))
            return type;

        known += (known.empty() ? "" : ", ") + lowerCase (nameOf (type));
    }

    throw UsageError ("unknown character \"" + text + "\" (one of " + known + ")");
}

struct Request
{
    KestrinTest::EngineSettings settings;
    KestrinTest::IdealTone tone;
    KestrinTest::IdealOptions options;
    // Kept beside the tone's amplitude only to be printed back as given.
    double levelDb = -6.0;
};

Request read (int argc, char** argv)
{
    // Each option is "--name value" or "--name=value" and may appear once. true marks options that
    // need a value; false marks flags, which reject one.
    const std::map<std::string, bool> takesValue { { "--character", true },  { "--drive", true },  { "--warmth", true },
                                                   { "--frequency", true },  { "--level", true },  { "--rate", true },
                                                   { "--mix", true },        { "--factor", true }, { "--sub-protection", false },
                                                   { "--auto-gain", false }, { "--plain", false } };
    std::map<std::string, std::string> given;

    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        std::optional<std::string> value;

        // Only an argument that starts with "--" and holds '=' is split, at its first '=':
        // "--drive=30" gives name "--drive" and value "30".
        if (const auto equals = name.find ('='); name.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            value = name.substr (equals + 1);
            name = name.substr (0, equals);
        }

        const auto known = takesValue.find (name);

        if (known == takesValue.end())
            throw UsageError ("unknown argument \"" + name + "\"");

        if (given.count (name) != 0)
            throw UsageError (name + " is given twice");

        if (known->second && ! value)
        {
            if (i + 1 >= argc)
                throw UsageError (name + " needs a value");

            // The next argument is taken as the value whatever it looks like. So "--drive
            // --warmth" gives the drive the text "--warmth", which number() then rejects.
            value = argv[++i];
        }

        if (! known->second && value)
            throw UsageError (name + " takes no value");

        // Flags are stored with an empty value; only their presence is read later.
        given[name] = value.value_or ("");
    }

    for (const char* required : { "--character", "--drive", "--warmth", "--frequency" })
        if (given.count (required) == 0)
            throw UsageError (std::string (required) + " is missing");

    Request request;
    auto& s = request.settings;
    s.type = characterNamed (given["--character"]);
    s.drive = (float) number ("--drive", given["--drive"], 0.0, 100.0);
    s.warmth = (float) number ("--warmth", given["--warmth"], 0.0, 100.0);
    s.subProtection = given.count ("--sub-protection") != 0;
    s.autoGain = given.count ("--auto-gain") != 0;

    if (given.count ("--mix") != 0)
        s.mix = (float) number ("--mix", given["--mix"], 0.0, 100.0);

    auto& tone = request.tone;

    // The rate is read before the frequency because it bounds it. The frequency must stay below
    // both 20 kHz and 0.45 of the rate, so at 8000 Hz the highest is 3600 Hz.
    if (given.count ("--rate") != 0)
        tone.sampleRate = number ("--rate", given["--rate"], 8000.0, 768000.0);

    tone.frequency = number ("--frequency", given["--frequency"], 20.0, std::min (20000.0, 0.45 * tone.sampleRate));

    if (given.count ("--level") != 0)
        request.levelDb = number ("--level", given["--level"], -120.0, 6.0);

    // Converts the level in dBFS to a peak amplitude: the default -6 dBFS gives 10^(-0.3) ≈ 0.501.
    tone.amplitude = std::pow (10.0, request.levelDb / 20.0);

    if (given.count ("--factor") != 0)
    {
        const double factor = number ("--factor", given["--factor"], 2.0, 512.0);

        // Accepts only even whole numbers from 2 to 512: 4 and 64 pass, while 3 and 4.5 fail here.
        if (factor != std::floor (factor) || (int) factor % 2 != 0)
            throw UsageError ("--factor must be an even whole number, not " + given["--factor"]);

        request.options.factor = (int) factor;
    }

    request.options.averageCurves = given.count ("--plain") == 0;
    return request;
}

std::string decibels (double value)
{
    char text[32];
    // Right-aligned in eight characters with two decimals, so the report's figures line up in one
    // column.
    std::snprintf (text, sizeof (text), "%8.2f", value);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    Request request;

    try
    {
        request = read (argc, argv);
    }
    catch (const UsageError& e)
    {
        std::cerr << "kestrin-ideal: " << e.what() << "\n" << usage;
        // Exit code 2 covers both a bad command line and, below, a tone that renderIdeal cannot
        // render.
        return 2;
    }

    KestrinTest::IdealRendering rendering;

    try
    {
        rendering = KestrinTest::renderIdeal (request.settings, request.tone, request.options);
    }
    catch (const std::invalid_argument& e)
    {
        std::cerr << "kestrin-ideal: " << e.what() << "\n";
        return 2;
    }

    const auto& s = request.settings;
    const auto& tone = request.tone;
    const auto& a = rendering.analysis;
    const int length = (int) rendering.stretch.size();
    std::cout << nameOf (s.type) << ", drive " << s.drive << " %, warmth " << s.warmth << " %, mix " << s.mix << " %"
              << (s.subProtection ? ", sub protection" : "") << (s.autoGain ? ", auto gain" : "") << "\n"
              << tone.frequency << " Hz at " << request.levelDb << " dBFS, " << tone.sampleRate << " Hz; ideal at "
              << request.options.factor << "x, curves " << (request.options.averageCurves ? "averaged" : "sample by sample")
              << "; " << rendering.seconds << " s rendered, the last " << length << " samples analysed (periodic to "
              << rendering.change << " of the peak)\n";

    // The 10·log10 reads the value as a power. Adding 20·log10(2/length) scales an unwindowed bin,
    // whose magnitude for a sine of amplitude A is A·length/2, back to A. For A = 0.5 and length
    // 1024 the magnitude is 256, and 20·log10(256·2/1024) ≈ -6.02 dBFS.
    std::cout << "fundamental " << decibels (10.0 * std::log10 (a.fundamental) + 20.0 * std::log10 (2.0 / length)) << " dBFS\n";
    std::cout << "THD         " << decibels (20.0 * std::log10 (a.thd())) << " dB (" << 100.0 * a.thd() << " %)\n";

    for (int n = 2; n <= 7; ++n)
    {
        std::cout << "H" << n << "          ";

        // A harmonic above 20 kHz lies outside the measured band, so it is named instead of given
        // a level. One below -300 dBc is reported as silent.
        if (n * tone.frequency > 20000.0)
            std::cout << "   above the band\n";
        else if (a.harmonicDecibels (n) < -300.0)
            std::cout << "   silent\n";
        else
            std::cout << decibels (a.harmonicDecibels (n)) << " dBc\n";
    }

    std::cout << "aliasing    " << decibels (a.otherDecibels()) << " dBc (all else in 20 Hz - 20 kHz)\n";

    // An unsettled rendering still prints its figures but exits with code 1.
    if (! rendering.settled)
    {
        std::cerr << "kestrin-ideal: the output had not settled after " << rendering.seconds
                  << " s (its last two blocks differ by " << rendering.change << " of its peak): the figures are not exact\n";
        return 1;
    }

    return 0;
}
