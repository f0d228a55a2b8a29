#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <vector>

namespace KestrinTest
{
// One frequency's complex amplitude over a stretch of samples (a single DFT bin at any
// frequency); with a whole number of periods in the stretch, nothing leaks into it from
// components at other whole-number frequencies.
inline std::complex<double> toneAt (const float* samples, int numSamples, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    std::complex<double> turn (1.0, 0.0);

    for (int n = 0; n < numSamples; ++n)
    {
        sum += (double) samples[n] * turn;
        turn *= step;

        if ((n & 1023) == 1023)
            turn /= std::abs (turn); // keep the rotation on the unit circle
    }

    return sum * (2.0 / numSamples);
}

// The peak of the left channel above 4 kHz (an eighth-order Butterworth high-pass) from sample
// `from` on: where a click shows on a bass note, whose own harmonics there are few and small.
inline double highBandPeak (const juce::AudioBuffer<float>& audio, double sampleRate, int from)
{
    juce::dsp::IIR::Filter<double> sections[4];

    for (int i = 0; i < 4; ++i)
        sections[i].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (
            sampleRate, 4000.0, 1.0 / (2.0 * std::cos (juce::MathConstants<double>::pi * (2 * i + 1) / 16.0)));

    double peak = 0.0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        double x = audio.getSample (0, i);

        for (auto& section : sections)
            x = section.processSample (x);

        if (i >= from)
            peak = std::max (peak, std::abs (x));
    }

    return peak;
}

// The transfer function from input to output, averaged over Hann-windowed halves-overlapping
// segments (Welch): cross spectrum over the input's power spectrum, one value per FFT bin.
class TransferEstimate
{
public:
    explicit TransferEstimate (int fftOrderToUse) : order (fftOrderToUse), size (1 << fftOrderToUse), fft (fftOrderToUse) {}

    std::vector<std::complex<double>> measure (const float* input, const float* output, int numSamples) const
    {
        std::vector<std::complex<double>> cross ((size_t) size / 2 + 1), transfer (cross.size());
        std::vector<double> power (cross.size());
        std::vector<float> x ((size_t) size * 2), y ((size_t) size * 2);

        for (int start = 0; start + size <= numSamples; start += size / 2)
        {
            for (int n = 0; n < size; ++n)
            {
                const auto window = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / size));
                x[(size_t) n] = input[start + n] * window;
                y[(size_t) n] = output[start + n] * window;
            }

            fft.performRealOnlyForwardTransform (x.data(), true);
            fft.performRealOnlyForwardTransform (y.data(), true);

            for (size_t k = 0; k < cross.size(); ++k)
            {
                const std::complex<double> xk (x[2 * k], x[2 * k + 1]), yk (y[2 * k], y[2 * k + 1]);
                cross[k] += yk * std::conj (xk);
                power[k] += std::norm (xk);
            }
        }

        for (size_t k = 0; k < cross.size(); ++k)
            transfer[k] = power[k] > 0.0 ? cross[k] / power[k] : std::complex<double> {};

        return transfer;
    }

    double binFrequency (size_t bin, double sampleRate) const { return (double) bin * sampleRate / size; }

private:
    int order, size;
    juce::dsp::FFT fft;
};
} // namespace KestrinTest
