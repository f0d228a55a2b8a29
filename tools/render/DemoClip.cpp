/*
 * Builds a deterministic stereo demo clip at 120 bpm by adding synthesized parts, sample by
 * sample, into one buffer. makeDemoClip walks the beats, takes the bar of the progression for each
 * run of four beats, and calls the helpers. Each helper adds into the buffer rather than
 * overwriting it, and stops at the buffer's end. One juce::Random feeds every noise hit, so the
 * clip repeats only while the order of calls stays the same. At the end the mix is scaled so that
 * its peak sits at peakLevel.
 */
#include "DemoClip.h"

#include <cmath>

namespace Kestrin
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatSeconds = 0.5; // 120 bpm
constexpr float peakLevel = 0.5f;   // -6 dBFS leaves the drive control room to work

// Equal temperament with note 69 at 440 Hz: note 33 gives 440 * 2^(-36/12) = 55 Hz.
double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

struct Bar
{
    int bassNote;
    int chord[3];
};

// Am, F, C, G, twice.
constexpr Bar progression[] = { { 33, { 57, 60, 64 } }, { 29, { 57, 60, 65 } }, { 36, { 55, 60, 64 } }, { 31, { 55, 59, 62 } } };

// The pitch falls from 155 Hz at the onset toward 45 Hz while the level decays by e^-9 per second.
// The phase is summed per sample because the frequency keeps changing, so sin (2π f t) would not
// follow the sweep.
void addKick (juce::AudioBuffer<float>& out, int start, double sr)
{
    double phase = 0.0;
    const int length = (int) (0.35 * sr);

    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        const double frequency = 45.0 + 110.0 * std::exp (-t * 30.0);
        phase += twoPi * frequency / sr;
        const auto sample = (float) (0.9 * std::sin (phase) * std::exp (-t * 9.0));

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, sample);
    }
}

void addNoiseHit (juce::AudioBuffer<float>& out, int start, double sr, double decay, float level, float highPassAmount,
                  juce::Random& random, float pan)
{
    const int length = (int) (6.0 / decay * sr);
    float previous = 0.0f;

    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const float white = random.nextFloat() * 2.0f - 1.0f;
        const float shaped = white - highPassAmount * previous;
        previous = white;
        const auto sample = shaped * level * (float) std::exp (-(i / sr) * decay);
        out.addSample (0, start + i, sample * (1.0f - pan));
        out.addSample (1, start + i, sample * (1.0f + pan));
    }
}

void addSnareBody (juce::AudioBuffer<float>& out, int start, double sr)
{
    const int length = (int) (0.2 * sr);

    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        const auto sample = (float) (0.35 * std::sin (twoPi * 185.0 * t) * std::exp (-t * 25.0));
        out.addSample (0, start + i, sample);
        out.addSample (1, start + i, sample);
    }
}

void addBassNote (juce::AudioBuffer<float>& out, int start, int length, double frequency, double sr)
{
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        // Rises linearly over 5 ms (1/200 s) so the note starts without a click, then decays by
        // e^-3 per second.
        const double envelope = std::min (1.0, t * 200.0) * std::exp (-t * 3.0);
        const double phase = twoPi * frequency * t;
        const auto sample = (float) (envelope
                                     * (0.6 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.08 * std::sin (3.0 * phase)));
        out.addSample (0, start + i, sample);
        out.addSample (1, start + i, sample);
    }
}

void addChord (juce::AudioBuffer<float>& out, int start, int length, const int (&notes)[3], double sr)
{
    for (int n = 0; n < 3; ++n)
    {
        const double frequency = midiToHz (notes[n]);
        // Notes 0, 1 and 2 get pans of -0.5, 0 and 0.5, which spreads the chord from left to
        // right.
        const float pan = (float) (n - 1) * 0.5f;

        for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
        {
            const double t = i / sr;
            // An attack of 1/8 s, and a release over the last 50 ms of `length` that reaches 0 at
            // i == length.
            const double envelope = std::min (1.0, t * 8.0) * std::min (1.0, (length - i) / (0.05 * sr));
            // Two detuned partials with a few harmonics: a soft string-like pad.
            double sample = 0.0;

            for (int harmonic = 1; harmonic <= 4; ++harmonic)
            {
                const double weight = 0.12 / harmonic;
                // The ±0.2% detune between the two partials makes them beat slowly. The 1.3 radian
                // offset keeps the second partial from starting in step with the first.
                sample += weight * std::sin (twoPi * frequency * harmonic * 1.002 * t);
                sample += weight * std::sin (twoPi * frequency * harmonic * 0.998 * t + 1.3);
            }

            const auto value = (float) (envelope * sample);
            out.addSample (0, start + i, value * (1.0f - pan));
            out.addSample (1, start + i, value * (1.0f + pan));
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoClip (double sampleRate, double seconds)
{
    // At least one sample, so the buffer and the peak scan below are never empty.
    const int numSamples = juce::jmax (1, (int) std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();

    juce::Random random (0x4b657374); // fixed seed: the same clip every time
    const int beat = (int) std::lround (beatSeconds * sampleRate);
    // One beat more than fits, so a final partial beat is started too, and the helpers cut it at
    // the buffer's end. At 44100 Hz and 8 s: beat = 22050 and 352800 / 22050 + 1 = 17 beats.
    const int numBeats = numSamples / beat + 1;

    for (int b = 0; b < numBeats; ++b)
    {
        const int start = b * beat;
        // b / 4 picks the bar and % 4 cycles through the progression. Beats 0 to 3 are Am, 4 to 7
        // are F, and beat 16 is back on Am.
        const auto& bar = progression[(b / 4) % 4];

        // A kick on even beats; on odd beats a snare made of a tone plus a noise burst.
        if (b % 2 == 0)
            addKick (out, start, sampleRate);
        else
        {
            addSnareBody (out, start, sampleRate);
            addNoiseHit (out, start, sampleRate, 18.0, 0.45f, 0.6f, random, 0.0f);
        }

        // Eighth notes: a short, bright noise hit and a bass note on each half beat.
        for (int half = 0; half < 2; ++half)
        {
            addNoiseHit (out, start + half * beat / 2, sampleRate, 60.0, 0.18f, 0.95f, random, 0.3f);
            addBassNote (out, start + half * beat / 2, beat / 2, midiToHz (bar.bassNote), sampleRate);
        }

        // On the first beat of each bar, a chord held for that bar's four beats.
        if (b % 4 == 0)
            addChord (out, start, 4 * beat, bar.chord, sampleRate);
    }

    // getMagnitude covers both channels, so scaling by peakLevel / peak puts the loudest sample of
    // either channel exactly at peakLevel. The check avoids dividing by zero.
    const auto peak = out.getMagnitude (0, numSamples);

    if (peak > 0.0f)
        out.applyGain (peakLevel / peak);

    return out;
}
} // namespace Kestrin
