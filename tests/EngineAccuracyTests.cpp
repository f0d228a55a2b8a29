// The optimised engine against the plain reference (the design evaluated sample by sample
// with the standard library's functions, in float) and against the exact design (the same
// reference in double).
//
// Two kinds of check. The approximated pieces, the curves and the warmth shaping, are
// compared with the formulas directly, sample for sample, to a millionth. The whole engine is
// held to the float reference sample for sample, to 1e-5 (its filters run in double, so a
// one-ulp difference no longer grows in a slow filter), and to the exact design: it must be
// about as close to it as the float reference is, peak and RMS.
#include "dsp/SaturationType.h"
#include "dsp/WarmthCurve.h"
#include "reference/ReferenceEngine.h"
#include "support/EngineSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>


using namespace KestrinTest;

namespace
{
constexpr double fs = 48000.0;

//==============================================================================
//==============================================================================
template <typename Engine, typename Sample, typename Between>
juce::AudioBuffer<Sample> render (Engine& engine, juce::AudioBuffer<Sample> audio, int blockSize, bool bypass, Between&& between)
{
    int block = 0;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<Sample> part (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        std::min (blockSize, audio.getNumSamples() - start));
        between (engine, block++);
        engine.process (part, bypass);
    }

    return audio;
}

struct Errors
{
    float fastPeak, referencePeak; // against the exact design
    double fastRms, referenceRms;
    float fastToReference;
};

template <typename Between>
Errors measure (const EngineSettings& s, const juce::AudioBuffer<float>& input, int blockSize, bool bypass, Between&& between)
{
    KestrinEngine fast;
    ReferenceEngine<float> reference;
    ReferenceEngine<double> exact;
    prepareSettled (fast, s, fs, blockSize);
    prepareSettled (reference, s, fs, blockSize);
    prepareSettled (exact, s, fs, blockSize);

    const auto a = render (fast, input, blockSize, bypass, between);
    const auto b = render (reference, input, blockSize, bypass, between);
    juce::AudioBuffer<double> c;
    c.makeCopyOf (input);
    c = render (exact, c, blockSize, bypass, between);

    Errors e { 0.0f, 0.0f, 0.0, 0.0, maxDifference (a, b, 2, 0, input.getNumSamples()) };

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto fastError = std::abs ((double) a.getSample (ch, i) - c.getSample (ch, i));
            const auto referenceError = std::abs ((double) b.getSample (ch, i) - c.getSample (ch, i));
            e.fastPeak = std::max (e.fastPeak, (float) fastError);
            e.referencePeak = std::max (e.referencePeak, (float) referenceError);
            e.fastRms += fastError * fastError;
            e.referenceRms += referenceError * referenceError;
        }
    }

    e.fastRms = std::sqrt (e.fastRms / (2.0 * input.getNumSamples()));
    e.referenceRms = std::sqrt (e.referenceRms / (2.0 * input.getNumSamples()));
    return e;
}

// About as close to the exact design as the float reference: the approximations may add no
// more error than float arithmetic already puts into this design (peak and RMS at most twice).
void expectAsExactAsTheReference (const Errors& e, const std::string& what)
{
    EXPECT_LT (e.fastToReference, 1.0e-5f) << what;
    EXPECT_LE (e.fastPeak, 2.0f * e.referencePeak + 1.0e-5f) << what;
    EXPECT_LE (e.fastRms, 2.0 * e.referenceRms + 1.0e-6) << what;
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

const std::vector<std::pair<const char*, juce::AudioBuffer<float>>>& signals()
{
    static const std::vector<std::pair<const char*, juce::AudioBuffer<float>>> all {
        { "noise", makeNoise (2, 4800, 0.7f) },
        { "sine 110 Hz", makeSine (2, 4800, 110.0, fs, 0.8f) },
        { "sine 3 kHz", makeSine (2, 4800, 3000.0, fs, 0.5f) },
        { "steps", makeSteps (4800) },
    };
    return all;
}

const auto noAutomation = [] (auto&, int) {};
} // namespace

//==============================================================================
TEST (EngineAccuracy, CurvesMatchTheReferenceToAMillionth)
{
    // Each curve, its memory included, against the reference's plain evaluation with the
    // standard library, sample for sample over a sweep of inputs at every drive.
    float worst = 0.0f;

    for (auto type : allSaturationTypes())
    {
        for (float drive = 0.0f; drive <= 1.0f; drive += 0.05f)
        {
            KestrinEngine fast;
            ReferenceEngine<float> reference;
            fast.prepare (fs, 512);
            fast.reset();
            reference.prepare (fs, 512);
            reference.reset();
            const Kestrin::Curves::Diode diode (drive);

            for (float x = -2.0f; x <= 2.0f; x += 0.003f)
            {
                const float y = fast.applySaturation (x, drive, type, 0);
                const float expected = reference.applySaturation (x, drive, type, 0);

                // The diode jumps at its threshold; a hair either side decides which piece applies.
                if (type == SaturationType::Diode && std::abs (std::abs (diode.gain * x) - diode.threshold) < 1.0e-4f)
                    continue;

                worst = std::max (worst, std::abs (y - expected));
            }
        }
    }

    EXPECT_LT (worst, 1.0e-6f);
    std::cout << "curves: worst difference from the reference " << worst << "\n";
}

TEST (EngineAccuracy, WarmthShapingMatchesTheReferenceToAMillionth)
{
    juce::Random random (5);
    float worst = 0.0f;

    for (int i = 0; i < 200000; ++i)
    {
        const float w = random.nextFloat(), x = 3.0f * random.nextFloat() - 1.5f;
        const float lp = 2.0f * random.nextFloat() - 1.0f, bp = 2.0f * random.nextFloat() - 1.0f;
        const float g = juce::Decibels::decibelsToGain (14.0f * w);
        worst = std::max (worst, std::abs (Kestrin::Curves::warmth (x, lp, bp, w, g)
                                           - ReferenceEngine<float>::warmthCopy (x, lp, bp, w, g)));
    }

    EXPECT_LT (worst, 1.0e-6f);
}

TEST (EngineAccuracy, WholeEngineIsAsExactAsTheReference)
{
    double worstRatio = 0.0;
    float worstGap = 0.0f;

    for (auto type : allSaturationTypes())
        for (float drive : { 0.0f, 10.0f, 35.0f, 60.0f, 85.0f, 100.0f })
            for (float warmth : { 0.0f, 25.0f, 50.0f, 100.0f })
                for (size_t signal = 0; signal < signals().size(); ++signal)
                {
                    const auto e = measure ({ .drive = drive, .warmth = warmth, .type = type, .subProtection = signal % 2 == 0 },
                                            signals()[signal].second, 512, false, noAutomation);
                    expectAsExactAsTheReference (e, std::string ("type ") + nameOf (type) + " drive " + std::to_string (drive)
                                                        + " warmth " + std::to_string (warmth) + " " + signals()[signal].first);
                    worstRatio = std::max (worstRatio, e.fastRms / std::max (e.referenceRms, 1.0e-12));
                    worstGap = std::max (worstGap, e.fastToReference);
                }

    std::cout << "RMS error against the exact design, optimised over reference: at worst "
              << juce::Decibels::gainToDecibels (worstRatio) << " dB; largest difference from the reference " << worstGap << "\n";
}

TEST (EngineAccuracy, HighAndBestAreAsExactAsTheReference)
{
    // The same, in the averaging qualities: their oversamplers, the curves' means and the
    // corners' corrections, the memory per phase, the lift on the way down.
    double worstRatio = 0.0;
    float worstGap = 0.0f;

    for (auto quality : { Quality::High, Quality::Best })
        for (auto type : allSaturationTypes())
            for (float drive : { 0.0f, 35.0f, 85.0f, 100.0f })
                for (float warmth : { 0.0f, 50.0f })
                    for (size_t signal = 0; signal < signals().size(); ++signal)
                    {
                        const auto e = measure ({ .drive = drive,
                                                  .warmth = warmth,
                                                  .type = type,
                                                  .subProtection = signal % 2 == 0,
                                                  .quality = quality },
                                                signals()[signal].second, 512, false, noAutomation);
                        expectAsExactAsTheReference (e, std::string (nameOf (quality)) + ", type " + nameOf (type) + " drive "
                                                            + std::to_string (drive) + " warmth " + std::to_string (warmth) + " "
                                                            + signals()[signal].first);
                        worstRatio = std::max (worstRatio, e.fastRms / std::max (e.referenceRms, 1.0e-12));
                        worstGap = std::max (worstGap, e.fastToReference);
                    }

    std::cout << "High and Best: RMS error against the exact design, optimised over reference: at worst "
              << juce::Decibels::gainToDecibels (worstRatio) << " dB; largest difference from the reference " << worstGap << "\n";
}

TEST (EngineAccuracy, TypeChangesAtASteadyDriveAreAsExactToo)
{
    // With the drive at rest the saturation runs block by block, crossfade included: a fade
    // that ran the wrong way there would click on every change of character.
    auto changeType = [] (auto& engine, int block) { engine.setSaturationType (static_cast<SaturationType> ((block / 3) % 4)); };

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
        for (int blockSize : { 64, 256 })
            for (const auto& [name, signal] : signals())
            {
                const auto e = measure ({ .drive = 60, .warmth = 30, .subProtection = true, .quality = quality }, signal,
                                        blockSize, false, changeType);
                expectAsExactAsTheReference (e, std::string (nameOf (quality)) + ", blocks of " + std::to_string (blockSize)
                                                    + ", " + name);
            }
}

TEST (EngineAccuracy, RampsCrossfadesAndBypassAreAsExactToo)
{
    // Every smoothed control moves, the curve changes mid-fade, sub protection toggles, and the
    // quality changes, sometimes before the last change has faded in.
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
        engine.setQuality (static_cast<Quality> ((block / 5) % 3));
    };

    for (int blockSize : { 64, 256, 512 })
        for (const auto& [name, signal] : signals())
            expectAsExactAsTheReference (measure ({ .drive = 50, .warmth = 50, .subProtection = true }, signal, blockSize, false,
                                                  automate),
                                         "blocks of " + std::to_string (blockSize) + ", " + name);

    expectAsExactAsTheReference (
        measure ({ .drive = 80, .warmth = 60, .subProtection = true }, signals()[0].second, 256, true, automate), "bypassed");
}

TEST (EngineAccuracy, ADriveThatFallsToRestWithinABlockIsAsExactToo)
{
    // The drive falls to zero partway through a block (between two steps of the rate ratio in
    // High and Best), rests, and rises again: the curves stop where it rests, their memory
    // kept, and take up again from it, in every quality.
    auto fallAndRise = [] (auto& engine, int block) { engine.setDrive ((block / 14) % 2 == 0 ? 0.0f : 70.0f); };
    const auto noise = makeNoise (2, 9600, 0.7f);

    for (auto quality : { Quality::Standard, Quality::High, Quality::Best })
        for (auto type : allSaturationTypes())
            expectAsExactAsTheReference (measure ({ .drive = 70, .warmth = 30, .type = type, .quality = quality }, noise, 192,
                                                  false, fallAndRise),
                                         std::string (nameOf (quality)) + ", type " + nameOf (type));
}
