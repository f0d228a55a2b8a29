// The quality modes: the first is the engine as it always was, to the bit; the others keep
// each character's sound while folding back less.
#include "ToneAnalysis.h"
#include "dsp/KestrinEngine.h"
#include "dsp/OversamplingCascade.h"
#include "dsp/SaturationType.h"
#include "dsp/WarmthCurve.h"
#include "support/AllocationCounter.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"
#include "support/Spectra.h"

#include <algorithm>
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
            audio.addSample (ch, i,
                             (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / sampleRate)
                                      + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / sampleRate + ch)));

    return audio;
}

constexpr double fs = 48000.0;
constexpr Quality qualities[] = { Quality::Standard, Quality::High, Quality::Best };
constexpr auto types = allSaturationTypes();

// A table of measured bounds names each character it holds; one left out (a new character
// with no figures yet) fails here rather than going unmeasured.
template <typename Cases>
void expectEveryCharacterIn (const Cases& cases)
{
    for (auto type : types)
        EXPECT_TRUE (std::any_of (std::begin (cases), std::end (cases), [type] (const auto& c) { return c.type == type; }))
            << nameOf (type) << " has no row";
}

double toDecibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

void prepareAt (KestrinEngine& engine, const EngineSettings& settings, Quality quality, double sampleRate = fs,
                int blockSize = 512)
{
    prepareSettled (engine, settings, sampleRate, blockSize);
    engine.setQuality (quality);
    engine.jumpToTargets();
}

juce::AudioBuffer<float> render (KestrinEngine& engine, juce::AudioBuffer<float> audio, int blockSize = 512)
{
    processInBlocks (audio, blockSize, [&] (auto& block) { engine.process (block, false); });
    return audio;
}

// A -6 dBFS sine through the engine, analysed over 4 s from 0.5 s (1 s for THD at 1 kHz): the
// measure of kestrin-peer-aliasing.
Kestrin::ToneAnalysis::Result analyseTone (const EngineSettings& settings, Quality quality, double frequency)
{
    const double seconds = frequency == 1000.0 ? 1.0 : 4.0;
    KestrinEngine engine;
    prepareAt (engine, settings, quality);
    const auto output = render (engine, makeSine (2, (int) ((seconds + 0.5) * fs), frequency, fs, 0.5f));
    return Kestrin::ToneAnalysis::analyse (output.getReadPointer (0) + (int) (0.5 * fs), (int) (seconds * fs), fs, frequency);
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
    engine.setSaturationType (static_cast<SaturationType> ((block / 2) % numSaturationTypes));
    engine.setSubProtection (block % 7 != 3);
    bypass = block % 11 == 5;
}
} // namespace

//==============================================================================
TEST (QualityModes, TheFirstModeIsTheEngineAsItWasToTheBit)
{
    // Fingerprints of renders made with the engine before it had quality modes (the same
    // settings, signals and blocks); any change in the first mode's arithmetic shows here.
    // Two have changed on purpose since: "automated", when the drive came to follow its
    // smoother sample by sample instead of ramping across each block and bypass came to end
    // from the saturation's recent input along a fade without corners, and again when a moving
    // drive's curve constants came to be interpolated between the input samples instead of
    // looked up at each oversampled one (a few millionths apart) and its tube bias to take two
    // samples a step as at rest (rounding apart); and the mono Tube, when
    // its right lanes (a copy of the left, whose bias restarted every block) stopped
    // overwriting the left's drive points. All six changed when tanh came to be worked out
    // from e^(2|x|) - 1 in one formula (within a ten-millionth of the exact value, as before;
    // renders of the demo clip moved by less than 1e-6, the Diode at Best by up to 7e-6 where
    // its corner's jump magnifies a change). All six changed again when the first mode came to
    // be delayed by two samples to line up with the others (its latency-compensated renders of
    // the demo clip stayed the same to the bit). "automated" changed again when the character
    // crossfade, the sub guard's and the quality's fades came to run along an eased course
    // sample by sample, a curve that comes back to catch up with the signal first, and the cuts
    // and the warmth's shelves to glide to a new design; and once more when the warmth came to
    // rest with the saturation while bypassed (and to be played its recent input when it ends),
    // and when drive, warmth, mix and gain came to round off the corners of their ramps.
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
        { "tape", { .drive = 30, .type = SaturationType::Tape }, 48000.0, 2, 512, false, 0x97a8e8407fa10fb2ull },
        { "tube",
          { .drive = 80, .warmth = 40, .type = SaturationType::Tube, .subProtection = true },
          48000.0,
          2,
          512,
          false,
          0xf1cb6de044d764edull },
        { "transistor",
          { .drive = 55, .mix = 60, .type = SaturationType::Transistor },
          48000.0,
          2,
          512,
          false,
          0xbb511b1806d3bee7ull },
        { "diode",
          { .drive = 30, .warmth = 100, .gainDb = -3, .type = SaturationType::Diode },
          48000.0,
          2,
          512,
          false,
          0x44f63aacd9f778cfull },
        { "automated", { .drive = 50, .warmth = 20, .subProtection = true }, 44100.0, 2, 300, true, 0x3ce83d6cf6364a94ull },
        { "mono tube at 96 kHz",
          { .drive = 65, .warmth = 10, .type = SaturationType::Tube },
          96000.0,
          1,
          1024,
          false,
          0x2bf6707431448944ull },
    };

    for (const auto& c : cases)
    {
        KestrinEngine engine;
        prepareSettled (engine, c.settings, c.sampleRate, c.blockSize);
        auto audio = makeMaterial (c.numChannels, 24000, c.sampleRate);
        int block = 0;

        processInBlocks (audio, c.blockSize,
                         [&] (auto& part)
                         {
            bool bypass = c.settings.bypass;

            if (c.automated)
                automate (engine, block++, bypass);

            engine.process (part, bypass);
        });

        EXPECT_EQ (fingerprint (audio), c.expected) << c.name << ": 0x" << std::hex << fingerprint (audio);
    }
}


//==============================================================================
TEST (QualityModes, HighAndBestFoldBackLessThanThePeersWithTheSameDistortion)
{
    // Fold-back at 5 and 9 kHz, dBc, as kestrin-peer-aliasing measures it (48 kHz, -6 dBFS sine,
    // warmth 0, sub guard off). The bounds lie about 3 dB above this engine's figures (in the
    // comments). Calf Saturator at the same THD folds back -74/-70 (Tape 30), -50/-45 (Tape 80),
    // -68/-62 (Tube 30), -60/-55 (Transistor 30), -44/-39 (Transistor 80), -61/-55 (Diode 30),
    // and at most (its 25 % THD) -41/-36 (Tube 80, Diode 80): High is below each, Best is at
    // least 10 dB below each and within -80/-72 at drive 30 and -60/-55 at drive 80.
    struct Case
    {
        SaturationType type;
        float drive;
        double high5k, high9k, best5k, best9k;
    };

    const Case cases[] = {
        { SaturationType::Tape, 30, -135, -118, -135, -118 },    // -141 / -122, -141 / -122
        { SaturationType::Tape, 80, -107, -62, -108, -91 },      // -111 / -65, -111 / -94
        { SaturationType::Tube, 30, -89, -82, -106, -102 },      // -93 / -85, -110 / -105
        { SaturationType::Tube, 80, -72, -61, -96, -81 },        // -76 / -64, -99 / -84
        { SaturationType::Transistor, 30, -90, -76, -112, -96 }, // -94 / -80, -115 / -100
        { SaturationType::Transistor, 80, -70, -52, -98, -76 },  // -74 / -56, -102 / -80
        { SaturationType::Diode, 30, -71, -63, -83, -76 },       // -74 / -67, -87 / -80
        { SaturationType::Diode, 80, -61, -37, -72, -58 },       // -65 / -39, -75 / -61
    };

    expectEveryCharacterIn (cases);

    for (const auto& c : cases)
    {
        const EngineSettings settings { .drive = c.drive, .type = c.type };
        SCOPED_TRACE (std::string (nameOf (c.type)) + " at drive " + std::to_string ((int) c.drive));

        for (auto [quality, at5k, at9k] :
             { std::tuple { Quality::High, c.high5k, c.high9k }, std::tuple { Quality::Best, c.best5k, c.best9k } })
        {
            const double measured5k = analyseTone (settings, quality, 5000.0).otherDecibels();
            const double measured9k = analyseTone (settings, quality, 9000.0).otherDecibels();
            EXPECT_LT (measured5k, at5k) << nameOf (quality);
            EXPECT_LT (measured9k, at9k) << nameOf (quality);
            std::cout << nameOf (c.type) << " " << c.drive << " " << nameOf (quality) << ": " << measured5k << " / " << measured9k
                      << " dBc\n";
        }
    }
}

TEST (QualityModes, HighAndBestFoldBackLessAtEveryWarmth)
{
    // The fold-back of the table above at warmth 25, 50 and 100, where High and Best run the
    // warmth at their top rate; the bounds lie about 3 dB above this engine's figures (in the
    // comments), or at the goals: Best at most -80 / -72 dBc at drive 30 (and at drive 0, where the
    // warmth alone shapes the tone: -35 / -24 dBc when it ran at the input rate) and -60 / -55 at
    // drive 80. At full warmth and drive 80 Best misses them (-40 to -53 at 9 kHz, the Diode -49
    // at 5 kHz too): the warmth hands the curves a wave close to a square, 17 dB hot, whose edges
    // they sharpen past what eight times the rate holds. High is as clean as Calf Saturator at the same THD in every row
    // (kestrin-peer-aliasing: -74 / -69 to -41 / -36 at its most, 25 %) but at full warmth and
    // drive 80, where the THD (40 %) is far past Calf's reach.
    struct Case
    {
        SaturationType type;
        float drive, warmth;
        double high5k, high9k, best5k, best9k;
    };

    const Case cases[] = {
        { SaturationType::Tape, 30, 25, -140, -118, -138, -118 },    // -142.6 / -120.9, -141.4 / -121.3
        { SaturationType::Tape, 30, 50, -140, -112, -137, -112 },    // -142.8 / -114.8, -140.2 / -114.7
        { SaturationType::Tape, 30, 100, -110, -63, -110, -94 },     // -112.5 / -66.4, -112.9 / -96.8
        { SaturationType::Tape, 80, 25, -107, -62, -108, -92 },      // -110.1 / -64.8, -110.8 / -94.5
        { SaturationType::Tape, 80, 50, -104, -55, -106, -91 },      // -106.8 / -57.9, -108.8 / -93.7
        { SaturationType::Tape, 80, 100, -45, -22, -81, -46 },       // -48.0 / -25.4, -83.9 / -48.9
        { SaturationType::Tube, 30, 25, -90, -82, -107, -102 },      // -92.5 / -85.0, -109.6 / -105.4
        { SaturationType::Tube, 30, 50, -88, -82, -106, -101 },      // -91.2 / -85.0, -109.3 / -103.9
        { SaturationType::Tube, 30, 100, -80, -66, -98, -90 },       // -83.3 / -69.0, -101.2 / -92.5
        { SaturationType::Tube, 80, 25, -73, -61, -96, -81 },        // -75.6 / -64.2, -99.2 / -84.1
        { SaturationType::Tube, 80, 50, -71, -58, -94, -78 },        // -74.0 / -60.9, -96.5 / -80.9
        { SaturationType::Tube, 80, 100, -43, -30, -72, -50 },       // -45.9 / -32.7, -74.8 / -53.2
        { SaturationType::Transistor, 30, 25, -90, -76, -112, -97 }, // -93.5 / -79.3, -114.8 / -99.7
        { SaturationType::Transistor, 30, 50, -88, -73, -110, -94 }, // -91.0 / -76.0, -112.7 / -97.0
        { SaturationType::Transistor, 30, 100, -62, -45, -87, -72 }, // -65.4 / -48.1, -90.4 / -72.5
        { SaturationType::Transistor, 80, 25, -71, -52, -98, -76 },  // -73.8 / -55.1, -101.4 / -79.5
        { SaturationType::Transistor, 80, 50, -71, -46, -94, -74 },  // -74.3 / -49.4, -97.4 / -77.5
        { SaturationType::Transistor, 80, 100, -33, -32, -64, -37 }, // -35.9 / -35.1, -67.1 / -40.3
        { SaturationType::Diode, 30, 25, -70, -64, -85, -77 },       // -73.5 / -66.5, -88.2 / -80.0
        { SaturationType::Diode, 30, 50, -66, -63, -82, -89 },       // -69.2 / -66.0, -84.5 / -91.7
        { SaturationType::Diode, 30, 100, -61, -54, -81, -74 },      // -64.2 / -57.1, -83.9 / -76.7
        { SaturationType::Diode, 80, 25, -63, -36, -72, -58 },       // -66.2 / -39.5, -75.5 / -61.3
        { SaturationType::Diode, 80, 50, -53, -36, -71, -68 },       // -55.7 / -38.9, -74.3 / -71.4
        { SaturationType::Diode, 80, 100, -37, -45, -46, -40 },      // -40.4 / -48.2, -48.7 / -43.3
        { SaturationType::Tape, 0, 100, -114, -100, -114, -108 },    // -116.8 / -102.8, -116.6 / -111.2
    };

    expectEveryCharacterIn (cases);

    for (const auto& c : cases)
    {
        const EngineSettings settings { .drive = c.drive, .warmth = c.warmth, .type = c.type };
        SCOPED_TRACE (std::string (nameOf (c.type)) + " at drive " + std::to_string ((int) c.drive) + ", warmth "
                      + std::to_string ((int) c.warmth));

        for (auto [quality, at5k, at9k] :
             { std::tuple { Quality::High, c.high5k, c.high9k }, std::tuple { Quality::Best, c.best5k, c.best9k } })
        {
            EXPECT_LT (analyseTone (settings, quality, 5000.0).otherDecibels(), at5k) << nameOf (quality);
            EXPECT_LT (analyseTone (settings, quality, 9000.0).otherDecibels(), at9k) << nameOf (quality);
        }
    }
}

TEST (QualityModes, UltraFoldsBackAsLittleAsTheIdealOfTheDesignAllows)
{
    // The render quality's top choice: the fold-back of the tables above (48 kHz, -6 dBFS sine,
    // sub guard off) at warmth 0, 25 and 100. The goals: at most -100 dBc at 5 kHz and -90 at
    // 9 kHz, the Diode, whose curve jumps, -90 / -80. Every row meets them but one, the Diode at
    // drive 80 and full warmth at 9 kHz (-75): kestrin-ideal, the design in double with an exact
    // band limit, gives -74.7 there at this rate (32x) and -106.7 only at 64x. The bounds lie
    // about 3 dB above this engine's figures (in the comments), or at the goals.
    struct Case
    {
        SaturationType type;
        float drive, warmth;
        double at5k, at9k;
    };

    const Case cases[] = {
        { SaturationType::Tape, 30, 0, -140, -132 },        // -144.9 / -136.3
        { SaturationType::Tape, 30, 25, -138, -132 },       // -142.0 / -136.8
        { SaturationType::Tape, 30, 100, -126, -107 },      // -129.6 / -110.5
        { SaturationType::Tape, 80, 0, -126, -105 },        // -129.2 / -108.5
        { SaturationType::Tape, 80, 25, -125, -105 },       // -128.5 / -108.4
        { SaturationType::Tape, 80, 100, -112, -101 },      // -115.6 / -104.8
        { SaturationType::Tube, 30, 0, -132, -128 },        // -136.5 / -132.6
        { SaturationType::Tube, 30, 25, -132, -128 },       // -137.1 / -133.3
        { SaturationType::Tube, 30, 100, -124, -114 },      // -127.2 / -117.6
        { SaturationType::Tube, 80, 0, -122, -113 },        // -125.7 / -116.9
        { SaturationType::Tube, 80, 25, -122, -113 },       // -125.3 / -116.7
        { SaturationType::Tube, 80, 100, -111, -101 },      // -114.1 / -104.3
        { SaturationType::Transistor, 30, 0, -134, -125 },  // -138.0 / -128.6
        { SaturationType::Transistor, 30, 25, -133, -124 }, // -136.6 / -127.9
        { SaturationType::Transistor, 30, 100, -120, -118 }, // -123.4 / -122.0
        { SaturationType::Transistor, 80, 0, -125, -118 },  // -128.2 / -122.0
        { SaturationType::Transistor, 80, 25, -124, -117 }, // -128.0 / -121.0
        { SaturationType::Transistor, 80, 100, -112, -93 }, // -115.8 / -96.9
        { SaturationType::Diode, 30, 0, -109, -105 },       // -112.6 / -108.6
        { SaturationType::Diode, 30, 25, -109, -101 },      // -113.0 / -105.0
        { SaturationType::Diode, 30, 100, -113, -103 },     // -117.1 / -106.5
        { SaturationType::Diode, 80, 0, -117, -102 },       // -120.5 / -105.9
        { SaturationType::Diode, 80, 25, -116, -102 },      // -119.7 / -106.4
        { SaturationType::Diode, 80, 100, -94, -72 },       // -97.6 / -75.0
    };

    expectEveryCharacterIn (cases);

    for (const auto& c : cases)
    {
        const EngineSettings settings { .drive = c.drive, .warmth = c.warmth, .type = c.type };
        SCOPED_TRACE (std::string (nameOf (c.type)) + " at drive " + std::to_string ((int) c.drive) + ", warmth "
                      + std::to_string ((int) c.warmth));
        EXPECT_LT (analyseTone (settings, Quality::Ultra, 5000.0).otherDecibels(), c.at5k);
        EXPECT_LT (analyseTone (settings, Quality::Ultra, 9000.0).otherDecibels(), c.at9k);
    }
}

TEST (QualityModes, UltraHasBestsHarmonicsAndResponse)
{
    // The same character as Best: H2 to H7 of a 1 kHz -6 dBFS tone within 0.2 dB (those above
    // -100 dBc, below which what folds back in Best would count), and the response to quiet
    // noise (-30 dBFS peak), 20 Hz to 16 kHz, within 0.2 dB, at drive 30 and 80, warmth 0, 25
    // and 100. The Diode's quiet response is mostly distortion (see above) and scatters more.
    constexpr int numSamples = 1 << 17;
    const TransferEstimate estimate (11);
    const auto noise = makeNoise (2, numSamples, 0.03f, 5);
    double worstHarmonic = 0.0, worstResponse = 0.0, worstDiodeResponse = 0.0;

    for (auto type : allSaturationTypes())
    {
        for (float drive : { 30.0f, 80.0f })
        {
            for (float warmth : { 0.0f, 25.0f, 100.0f })
            {
                const EngineSettings settings { .drive = drive, .warmth = warmth, .type = type };
                SCOPED_TRACE (std::string (nameOf (type)) + " at drive " + std::to_string ((int) drive) + ", warmth "
                              + std::to_string ((int) warmth));
                const auto best = analyseTone (settings, Quality::Best, 1000.0);
                const auto ultra = analyseTone (settings, Quality::Ultra, 1000.0);

                for (int h = 2; h <= 7; ++h)
                {
                    if (best.harmonicDecibels (h) > -100.0)
                    {
                        EXPECT_NEAR (ultra.harmonicDecibels (h), best.harmonicDecibels (h), 0.2) << "H" << h;
                        worstHarmonic = std::max (worstHarmonic, std::abs (ultra.harmonicDecibels (h) - best.harmonicDecibels (h)));
                    }
                }

                std::vector<std::complex<double>> responses[2];

                for (auto quality : { Quality::Best, Quality::Ultra })
                {
                    KestrinEngine engine;
                    prepareAt (engine, settings, quality, fs);
                    const auto output = render (engine, noise);
                    responses[quality == Quality::Ultra] = estimate.measure (noise.getReadPointer (0), output.getReadPointer (0),
                                                                            numSamples);
                }

                double worst = 0.0;

                for (size_t bin = 1; bin < responses[0].size(); ++bin)
                    if (const double f = estimate.binFrequency (bin, fs); f >= 20.0 && f <= 16000.0)
                        worst = std::max (worst, std::abs (toDecibels (std::abs (responses[1][bin]) / std::abs (responses[0][bin]))));

                EXPECT_LT (worst, type == SaturationType::Diode ? 0.8 : 0.2);
                (type == SaturationType::Diode ? worstDiodeResponse : worstResponse) =
                    std::max (type == SaturationType::Diode ? worstDiodeResponse : worstResponse, worst);
            }
        }
    }

    std::cout << "Ultra against Best: harmonics within " << worstHarmonic << " dB, response within " << worstResponse
              << " dB (the Diode's " << worstDiodeResponse << ")\n";
}

TEST (QualityModes, EveryQualityKeepsEachCharactersSoundAtEveryWarmth)
{
    // The response to quiet noise (-30 dBFS peak), 20 Hz to 16 kHz, against Standard's, at
    // warmth 0, 25 and 100 (where High and Best run the warmth at their top rate, its filters at
    // the input rate's design): the smooth characters within 0.1 dB (the averaging's droop,
    // lifted back). The Diode's quiet input lies in its cubic part, so what it passes of the noise
    // is mostly not the noise: its response, read from 20 s, scatters from bin to bin by a few
    // tenths of a dB between any two renders that differ in how they fold back, more as the warmth
    // drives it harder (0.34 dB at warmth 0, 0.73 at 100). THD of a -6 dBFS 1 kHz sine within
    // 3.5 % of Standard's (the Diode's, 9.5 %, moves most: 2.7 %).
    constexpr int numSamples = 1 << 18;
    const TransferEstimate estimate (12);

    for (double rate : { 44100.0, 48000.0 })
    {
        const auto input = makeNoise (2, numSamples, 0.03f, 5);

        for (auto type : types)
        {
            for (float drive : { 30.0f, 80.0f })
            {
                for (float warmth : { 0.0f, 25.0f, 100.0f })
                {
                    std::vector<std::complex<double>> standard;

                    for (auto quality : qualities)
                    {
                        KestrinEngine engine;
                        prepareAt (engine, { .drive = drive, .warmth = warmth, .type = type }, quality, rate);
                        const auto output = render (engine, input);
                        const auto response = estimate.measure (input.getReadPointer (0), output.getReadPointer (0), numSamples);

                        if (quality == Quality::Standard)
                        {
                            standard = response;
                            continue;
                        }

                        double worst = 0.0;

                        for (size_t bin = 1; bin < response.size(); ++bin)
                            if (const double f = estimate.binFrequency (bin, rate); f >= 20.0 && f <= 16000.0)
                                worst = std::max (worst,
                                                  std::abs (toDecibels (std::abs (response[bin]) / std::abs (standard[bin]))));

                        EXPECT_LT (worst, type == SaturationType::Diode ? (warmth < 50.0f ? 0.4 : 0.8) : 0.1)
                            << nameOf (type) << " at drive " << drive << ", warmth " << warmth << ", " << nameOf (quality) << ", "
                            << rate << " Hz";
                    }
                }
            }
        }
    }

    for (auto type : types)
    {
        for (float drive : { 30.0f, 80.0f })
        {
            for (float warmth : { 0.0f, 25.0f, 100.0f })
            {
                const EngineSettings settings { .drive = drive, .warmth = warmth, .type = type };
                const double standard = analyseTone (settings, Quality::Standard, 1000.0).thd();

                for (auto quality : { Quality::High, Quality::Best })
                    EXPECT_NEAR (analyseTone (settings, quality, 1000.0).thd() / standard, 1.0, 0.035)
                        << nameOf (type) << " at drive " << drive << ", warmth " << warmth << ", " << nameOf (quality);
            }
        }
    }
}

//==============================================================================
TEST (QualityModes, DrySubBypassAndWetLineUpAtTheLatencyEachQualityReports)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto input = makeNoise (2, 8192, 0.5f, 9);

        for (auto quality : qualities)
        {
            SCOPED_TRACE (std::string (nameOf (quality)) + " at " + std::to_string ((int) rate) + " Hz");

            // With drive and warmth at zero every path is the same filters: bypass, the dry
            // share and the wet signal meet to the rounding; with sub protection, the sub band
            // and the wet signal meet as bypass gives their sum.
            KestrinEngine bypassed;
            prepareAt (bypassed, { .bypass = true }, quality, rate);
            auto reference = input;
            processInBlocks (reference, 512, [&] (auto& block) { bypassed.process (block, true); });

            for (float mix : { 0.0f, 50.0f, 100.0f })
            {
                KestrinEngine engine;
                prepareAt (engine, { .mix = mix }, quality, rate);
                EXPECT_LT (maxDifference (render (engine, input), reference, 2, 0, input.getNumSamples()), 1.0e-6f)
                    << "mix " << mix;
            }

            juce::dsp::IIR::Filter<double> lowpass[2], highpass[2];
            auto split = input;

            for (int ch = 0; ch < 2; ++ch)
            {
                lowpass[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 80.0, 0.5);
                highpass[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 5.0, 0.707);

                for (int i = 0; i < split.getNumSamples(); ++i)
                {
                    const double low = lowpass[ch].processSample (input.getSample (ch, i));
                    split.setSample (ch, i, (float) (low + highpass[ch].processSample (input.getSample (ch, i) - low)));
                }
            }

            KestrinEngine splitBypassed, protecting;
            prepareAt (splitBypassed, { .bypass = true }, quality, rate);
            prepareAt (protecting, { .subProtection = true }, quality, rate);
            processInBlocks (split, 512, [&] (auto& block) { splitBypassed.process (block, true); });
            EXPECT_LT (maxDifference (render (protecting, input), split, 2, 0, input.getNumSamples()), 1.0e-6f) << "sub band";

            // Saturated, the output lines up best with the input at the reported latency.
            KestrinEngine engine;
            prepareAt (engine, { .drive = 10, .type = SaturationType::Transistor }, quality, rate);
            const auto output = render (engine, input);
            int bestLag = -1;
            double best = 0.0;

            for (int lag = 0; lag < 32; ++lag)
            {
                double sum = 0.0;

                for (int i = 1024; i < input.getNumSamples(); ++i)
                    sum += (double) input.getSample (0, i - lag) * output.getSample (0, i);

                if (sum > best)
                {
                    best = sum;
                    bestLag = lag;
                }
            }

            EXPECT_EQ (bestLag, engine.getLatencySamples());
        }
    }
}

TEST (QualityModes, ChangingQualityWhilePlayingFadesWithoutAClickOrAllocating)
{
    // Blocks of 300 samples put every change somewhere inside a period of the sine; the
    // largest step of the steady renders in each quality is what the signal itself makes.
    constexpr int hostBlock = 300;
    const int length = (int) fs;
    auto sine = makeSine (2, length, 1000.0, fs, 0.5f);
    auto withBass = sine;

    for (int ch = 0; ch < 2; ++ch)
        withBass.addFrom (ch, 0, makeSine (1, length, 45.0, fs, 0.5f), 0, 0, length);

    auto largestStep = [] (const juce::AudioBuffer<float>& audio)
    {
        float largest = 0.0f;

        for (int i = 4800; i < audio.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (audio.getSample (0, i) - audio.getSample (0, i - 1)));

        return largest;
    };

    for (const auto* input : { &sine, &withBass })
    {
        for (auto type : types)
        {
            const EngineSettings settings { .drive = 60, .type = type };
            float steady = 0.0f;

            for (auto quality : qualities)
            {
                KestrinEngine engine;
                prepareAt (engine, settings, quality, fs, hostBlock);
                steady = std::max (steady, largestStep (render (engine, *input, hostBlock)));
            }

            KestrinEngine engine;
            prepareAt (engine, settings, Quality::Standard, fs, hostBlock);
            auto audio = *input;
            int block = 0, changes = 0;
            long allocations = 0;

            processInBlocks (audio, hostBlock,
                             [&] (auto& part)
                             {
                if (block % 17 == 16)
                {
                    const auto next = qualities[(size_t) (++changes % 3)];
                    engine.setQuality (next);
                    EXPECT_EQ (engine.getLatencySamples(), engine.getLatencySamples (next)); // hosts are told at once
                }

                ScopedAllocationCounter counter;
                engine.process (part, false);
                allocations += counter.getCount();

                // 20 ms unheard, 8 ms of crossfade: over within the fifth block after the change.
                if (block % 17 == 4)
                    EXPECT_FALSE (engine.isChangingQuality()) << "block " << block;

                ++block;
            });

            EXPECT_GE (changes, 9);
            EXPECT_EQ (allocations, 0);
            EXPECT_LT (largestStep (audio), 1.5f * steady) << nameOf (type) << (input == &withBass ? ", with bass" : "");
        }
    }
}

TEST (QualityModes, AChangeOfQualityNeverDipsTheTreble)
{
    // Every quality comes out at the same delay, so that the crossfade between two of them
    // fades between one signal: a 12 or 18 kHz tone keeps its level (RMS over 1 ms) through
    // every change, where two paths a sample or two apart would cancel it (-22 dB at 12 kHz).
    constexpr int changeAt = 9600, length = 24000, window = 48;

    for (double frequency : { 12000.0, 18000.0 })
    {
        const auto input = makeSine (2, length, frequency, fs, 0.5f);

        for (auto from : qualities)
        {
            for (auto to : qualities)
            {
                if (from == to)
                    continue;

                for (int blockSize : { 64, 512 })
                {
                    KestrinEngine engine;
                    prepareAt (engine, { .drive = 30, .warmth = 25 }, from, fs, blockSize);
                    auto audio = input;
                    int start = 0;

                    processInBlocks (audio, blockSize,
                                     [&] (auto& block)
                                     {
                        if (start == changeAt - changeAt % blockSize)
                            engine.setQuality (to);

                        engine.process (block, false);
                        start += block.getNumSamples();
                    });

                    const auto levelAt = [&] (int end)
                    {
                        double sum = 0.0;

                        for (int i = end - window; i < end; ++i)
                            sum += juce::square ((double) audio.getSample (0, i));

                        return toDecibels (std::sqrt (sum / window));
                    };

                    const double steady = std::min (levelAt (changeAt - 2000), levelAt (length));
                    double lowest = steady;

                    for (int end = changeAt - 2000; end <= length; ++end)
                        lowest = std::min (lowest, levelAt (end));

                    EXPECT_GT (lowest, steady - 1.0)
                        << nameOf (from) << " to " << nameOf (to) << ", " << frequency << " Hz, blocks of " << blockSize;
                }
            }
        }
    }
}

TEST (QualityModes, BelowFullEffectTheDrySignalLinesUpWithTheCurves)
{
    // Below 5 % drive the curve's output is blended with the signal it was given. In High and
    // Best the curves' output is the mean over the step between two samples, half a top-rate
    // sample late, so the signal blended in must be that mean too: else the two meet half a
    // sample apart. The Transistor is memoryless and, on a quiet tone, a plain gain, so its
    // output's phase is the dry path's whatever the blend; half a sample apart turned a 5 kHz
    // tone by 0.5 to 3 degrees.
    constexpr int length = 24000, settle = 4800;
    const auto toneAtPhase = [] (const juce::AudioBuffer<float>& audio, double frequency)
    { return std::arg (toneAt (audio.getReadPointer (0) + settle, length - settle, frequency, fs)); };

    for (auto quality : { Quality::High, Quality::Best })
    {
        for (double frequency : { 5000.0, 15000.0 })
        {
            const auto input = makeSine (2, length, frequency, fs, 0.03f);
            KestrinEngine dry;
            prepareAt (dry, { .type = SaturationType::Transistor }, quality);
            const double dryPhase = toneAtPhase (render (dry, input), frequency);

            for (float drive : { 1.0f, 2.5f, 4.0f })
            {
                KestrinEngine engine;
                prepareAt (engine, { .drive = drive, .type = SaturationType::Transistor }, quality);
                const double degrees = std::remainder (toneAtPhase (render (engine, input), frequency) - dryPhase,
                                                       juce::MathConstants<double>::twoPi)
                                       * 180.0 / juce::MathConstants<double>::pi;
                EXPECT_LT (std::abs (degrees), 0.05) << nameOf (quality) << ", drive " << drive << ", " << frequency << " Hz";
            }
        }
    }
}

TEST (QualityModes, EveryBlockSizeGivesTheSameOutputThroughAChange)
{
    // The change is asked for at sample 9600, a block boundary for every size here.
    const auto input = makeNoise (2, 19200, 0.5f, 4);
    const EngineSettings settings { .drive = 70, .warmth = 30, .type = SaturationType::Diode, .subProtection = true };

    for (auto [from, to] : { std::pair { Quality::Standard, Quality::Best }, std::pair { Quality::Best, Quality::High } })
    {
        std::vector<juce::AudioBuffer<float>> outputs;

        for (int blockSize : { 32, 300, 4800 })
        {
            KestrinEngine engine;
            prepareAt (engine, settings, from, fs, blockSize);
            auto audio = input;
            int start = 0;

            processInBlocks (audio, blockSize,
                             [&] (auto& block)
                             {
                if (start == 9600)
                    engine.setQuality (to);

                engine.process (block, false);
                start += block.getNumSamples();
            });

            outputs.push_back (audio);
        }

        for (size_t i = 1; i < outputs.size(); ++i)
            EXPECT_EQ (maxDifference (outputs[0], outputs[i], 2, 0, input.getNumSamples()), 0.0f);
    }
}

TEST (QualityModes, MonoIsTheLeftChannelOfStereoToTheBit)
{
    // A mono input comes out exactly as the left channel of the same input in stereo, in every
    // quality and at every common rate, with the drive at rest and while it moves: no lane of
    // the second channel may leak into the first (a tube tone at the block rate did, once).
    const auto stereo = makeNoise (2, 9600, 0.5f, 8);
    juce::AudioBuffer<float> mono (1, 9600);
    mono.copyFrom (0, 0, stereo, 0, 0, 9600);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (auto quality : qualities)
        {
            for (auto type : types)
            {
                for (bool moving : { false, true })
                {
                    const EngineSettings settings { .drive = 65, .warmth = 20, .type = type, .subProtection = true };
                    KestrinEngine stereoEngine, monoEngine;
                    prepareAt (stereoEngine, settings, quality, rate);
                    prepareAt (monoEngine, settings, quality, rate);
                    auto renderMoving = [&] (KestrinEngine& engine, juce::AudioBuffer<float> audio)
                    {
                        int block = 0;
                        processInBlocks (audio, 512,
                                         [&] (auto& part)
                                         {
                            if (moving)
                                engine.setDrive (block++ % 2 == 0 ? 10.0f : 90.0f);

                            engine.process (part, false);
                        });
                        return audio;
                    };

                    EXPECT_EQ (maxDifference (renderMoving (monoEngine, mono), renderMoving (stereoEngine, stereo), 1, 0, 9600),
                               0.0f)
                        << nameOf (type) << ", " << nameOf (quality) << ", " << rate << " Hz" << (moving ? ", drive moving" : "");
                }
            }
        }
    }
}

//==============================================================================
TEST (OversamplingCascade, PassesTheBandAndKeepsImagesAndFoldBackBelow95dB)
{
    // Each cascade up and straight back down (nothing averaged): flat to 20 kHz at 48 kHz.
    // Up alone, a 15 kHz tone's images at the top rate; down alone, tones at the top rate that
    // would fold onto 3 kHz or 15 kHz of the band.
    for (int q = 0; q < numQualities; ++q)
    {
        // Each quality's stages, with nothing averaged or delayed.
        auto design = Kestrin::Qualities::designs[(size_t) q];
        design.averagesCurves = false;
        design.alignment = 0;
        const int factor = 1 << design.numStages;
        const double top = factor * fs;
        SCOPED_TRACE (std::to_string (factor) + "x");
        constexpr int n = 4800, settle = 2400;

        for (double f : { 1000.0, 12000.0, 19000.0 })
        {
            Kestrin::OversamplingCascade cascade;
            cascade.prepare (design, n);
            auto audio = makeSine (2, n, f, fs, 0.5f);
            float* channels[2] = { audio.getWritePointer (0), audio.getWritePointer (1) };
            cascade.processRoundTrip (channels, 2, n);
            const double level = std::abs (toneAt (audio.getReadPointer (0) + settle, n - settle, f, fs));
            EXPECT_NEAR (toDecibels (level / 0.5), 0.0, 0.001) << f << " Hz";
        }

        {
            Kestrin::OversamplingCascade cascade;
            cascade.prepare (design, n);
            const auto audio = makeSine (2, n, 15000.0, fs, 0.5f);
            const float* input[2] = { audio.getReadPointer (0), audio.getReadPointer (1) };
            const float* up = cascade.processSamplesUp (input, 2, n)[0] + factor * settle;
            const double tone = std::abs (toneAt (up, factor * (n - settle), 15000.0, top));

            for (int k = 1; k < factor; ++k)
                for (double image : { k * fs - 15000.0, k * fs + 15000.0 })
                    EXPECT_LT (toDecibels (std::abs (toneAt (up, factor * (n - settle), image, top)) / tone), -95.0)
                        << image << " Hz";
        }

        for (int k = 1; k < factor; ++k)
        {
            for (double folded : { 3000.0, 15000.0 })
            {
                for (double f : { k * fs - folded, k * fs + folded })
                {
                    if (f >= top / 2)
                        continue;

                    Kestrin::OversamplingCascade cascade;
                    cascade.prepare (design, n);
                    const auto silence = juce::AudioBuffer<float> (2, n);
                    juce::AudioBuffer<float> zeros (2, n);
                    zeros.clear();
                    const float* input[2] = { zeros.getReadPointer (0), zeros.getReadPointer (1) };
                    auto* const* up = cascade.processSamplesUp (input, 2, n);

                    for (int i = 0; i < factor * n; ++i)
                        up[0][i] = up[1][i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / top);

                    float* output[2] = { zeros.getWritePointer (0), zeros.getWritePointer (1) };
                    cascade.processSamplesDown (output, 2, n);
                    const double level = std::abs (toneAt (output[0] + settle, n - settle, folded, fs));
                    EXPECT_LT (toDecibels (level / 0.5), f < fs ? -80.0 : -95.0) << f << " Hz onto " << folded << " Hz";
                }
            }
        }
    }
}

//==============================================================================
TEST (CornerCorrection, IsTheExactMeanLessTheTrapezoidForStepsLargeAndTiny)
{
    // Against the polynomial's antiderivative in long double, for the Diode's corner and the
    // Tube's at three drives: steps across every piece, within one, and between neighbouring
    // floats (where a share of the step computed the wrong way round comes out as 0 or 2).
    using Corner = Kestrin::Curves::Corner;

    auto exact = [] (const Corner& c, long double v0, long double v1)
    {
        const long double taper = Corner::taper, farSlope = c.slope + c.curvature * taper / 2;
        auto upper = [&] (long double e)
        {
            const long double b = std::min (e, taper);
            return c.jump + c.slope * e + c.curvature * (b * b / 2 - b * b * b / (6 * taper)) + c.curvature * taper / 2 * (e - b);
        };
        auto upperIntegral = [&] (long double e)
        {
            const long double b = std::min (e, taper), beyond = e - b;
            return c.jump * b + c.slope * b * b / 2 + c.curvature * (b * b * b / 6 - b * b * b * b / (24 * taper))
                   + upper (taper) * beyond + farSlope * beyond * beyond / 2;
        };
        auto value = [&] (long double v)
        {
            const long double m = c.odd ? std::abs (v) : v;
            if (m < c.threshold)
                return c.odd ? c.cubic * v * v * v : 0.0L;
            return (c.odd && v < 0 ? -1 : 1) * upper (m - c.threshold);
        };
        auto integral = [&] (long double v)
        {
            const long double m = c.odd ? std::abs (v) : v;
            if (m < c.threshold)
                return c.odd ? c.cubic * v * v * v * v / 4 : 0.0L;
            return (c.odd ? c.cubic * std::pow ((long double) c.threshold, 4.0L) / 4 : 0.0L) + upperIntegral (m - c.threshold);
        };
        return v0 == v1 ? 0.0L : (integral (v1) - integral (v0)) / (v1 - v0) - (value (v0) + value (v1)) / 2;
    };

    juce::Random random (7);

    for (float drive : { 0.1f, 0.5f, 1.0f })
    {
        for (const auto& corner : { Kestrin::Curves::Diode (drive).corner(), Kestrin::Curves::Tube (drive).corner() })
        {
            long double worst = 0.0L, largest = 0.0L;

            for (int i = 0; i < 300000; ++i)
            {
                const float v0 = 8.0f * (2.0f * random.nextFloat() - 1.0f);
                const float v1 = i % 3 == 0 ? std::nextafter (v0, 10.0f)
                                            : v0 + (i % 3 == 1 ? 0.01f : 4.0f) * (2.0f * random.nextFloat() - 1.0f);
                const long double expected = exact (corner, v0, v1);
                worst = std::max (worst, std::abs ((long double) corner.correction (v0, v1) - expected));
                largest = std::max (largest, std::abs (expected));
            }

            EXPECT_LT ((double) worst, 5.0e-7) << "drive " << drive << (corner.odd ? ", Diode" : ", Tube");
            EXPECT_GT ((double) largest, 0.01); // the steps do reach the corner
        }
    }
}
