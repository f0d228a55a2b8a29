#include "PowerSpectrum.h"

namespace Kestrin
{
namespace
{
void makeHann (std::vector<float>& window, int length)
{
    std::fill (window.begin(), window.end(), 0.0f);

    for (int n = 0; n < length; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / length));
}
} // namespace

PowerSpectrum::PowerSpectrum (double rate, int numChannels, int fftOrder)
    : sampleRate (rate), fftSize (1 << fftOrder), fft (fftOrder), window ((size_t) fftSize), packed ((size_t) fftSize),
      transformed ((size_t) fftSize), frame (std::max (1, numChannels), fftSize), powerSum ((size_t) (fftSize / 2 + 1), 0.0)
{
    makeHann (window, fftSize);
    frame.clear();
}

int PowerSpectrum::orderFor (double rate)
{
    return juce::jlimit (10, 17, (int) std::ceil (std::log2 (std::max (1.0, rate / 3.0))));
}

void PowerSpectrum::add (const juce::AudioBuffer<float>& audio, int numSamples)
{
    const auto numChannels = std::min (audio.getNumChannels(), frame.getNumChannels());
    const auto hop = fftSize / 2;
    int done = 0;

    while (done < numSamples)
    {
        const auto count = std::min (numSamples - done, fftSize - filled);

        for (int ch = 0; ch < numChannels; ++ch)
            frame.copyFrom (ch, filled, audio, ch, done, count);

        filled += count;
        done += count;

        if (filled == fftSize)
        {
            analyse (fftSize);

            // The second half starts the next frame.
            for (int ch = 0; ch < frame.getNumChannels(); ++ch)
                frame.copyFrom (ch, 0, frame, ch, hop, hop);

            filled = hop;
        }
    }
}

void PowerSpectrum::finish()
{
    if (framesAnalysed > 0 || filled < 2)
        return;

    // Shorter than a frame: one frame of a window as long as the signal, padded with silence.
    makeHann (window, filled);
    analyse (filled);
}

void PowerSpectrum::analyse (int length)
{
    double windowSum = 0.0;

    for (int n = 0; n < length; ++n)
        windowSum += window[(size_t) n];

    // |X| of a sine of amplitude A is A times half the window's sum.
    normaliser = 4.0 / (windowSum * windowSum);

    // Two real channels share one complex transform, one as the real part and one as the
    // imaginary; their spectra separate through the symmetry of a real signal's transform.
    for (int first = 0; first < frame.getNumChannels(); first += 2)
    {
        const auto* a = frame.getReadPointer (first);
        const auto* b = first + 1 < frame.getNumChannels() ? frame.getReadPointer (first + 1) : nullptr;
        const auto finite = [] (float x) { return std::isfinite (x) ? x : 0.0f; };

        std::fill (packed.begin(), packed.end(), juce::dsp::Complex<float>());

        for (int n = 0; n < length; ++n)
            packed[(size_t) n] = { finite (a[n]) * window[(size_t) n], b != nullptr ? finite (b[n]) * window[(size_t) n] : 0.0f };

        fft.perform (packed.data(), transformed.data(), false);

        for (size_t bin = 0; bin < powerSum.size(); ++bin)
        {
            const auto z = transformed[bin];
            const auto mirror = std::conj (transformed[((size_t) fftSize - bin) % (size_t) fftSize]);
            powerSum[bin] += 0.25 * ((double) std::norm (z + mirror) + (double) std::norm (z - mirror));
        }
    }

    ++framesAnalysed;
}

std::vector<float> PowerSpectrum::getDecibels() const
{
    std::vector<float> levels (powerSum.size(), floorDecibels);
    const auto count = (double) framesAnalysed * frame.getNumChannels();

    if (count == 0.0)
        return levels;

    for (size_t bin = 0; bin < powerSum.size(); ++bin)
    {
        const auto power = powerSum[bin] * normaliser / count;
        levels[bin] = power > 0.0 ? std::max (floorDecibels, (float) (10.0 * std::log10 (power))) : floorDecibels;
    }

    return levels;
}
} // namespace Kestrin
