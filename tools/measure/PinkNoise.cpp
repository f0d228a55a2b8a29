/*
 * Builds band-limited pink noise by filling a spectrum bin by bin, transforming it into a real
 * signal and scaling that to the requested RMS.
 */
#include "PinkNoise.h"

#include "ToneAnalysis.h"

#include <cmath>
#include <complex>
#include <random>

namespace Kestrin::TestSignals
{
std::vector<float> pinkNoise (int numSamples, double sampleRate, double rmsDecibels, std::uint32_t seed, double lowHz,
                              double highHz)
{
    constexpr double twoPi = 6.283185307179586476925;
    std::mt19937 random (seed); // its sequence is fixed by the standard, unlike the distributions'
    std::vector<std::complex<double>> spectrum ((size_t) numSamples);

    // Bin 0 and, for an even length, the Nyquist bin stay zero, so the noise has no DC.
    for (int k = 1; 2 * k < numSamples; ++k)
    {
        const double frequency = k * sampleRate / numSamples;
        // The phase is drawn before the band test, so each bin uses one draw and the phases inside
        // the band do not depend on the band's limits.
        const double phase = twoPi * (double) random() / 4294967296.0;

        if (frequency < lowHz || frequency > highHz)
            continue;

        spectrum[(size_t) k] = std::polar (1.0 / std::sqrt (frequency), phase);
        // The conjugate mirror makes the transform real, so only the real parts are kept; -20 dB
        // below then asks for an RMS of 0.1.
        spectrum[(size_t) (numSamples - k)] = std::conj (spectrum[(size_t) k]);
    }

    const auto signal = ToneAnalysis::transform (spectrum);
    double sumOfSquares = 0.0;

    for (const auto& sample : signal)
        sumOfSquares += sample.real() * sample.real();

    const double scale = std::pow (10.0, rmsDecibels / 20.0) / std::sqrt (sumOfSquares / numSamples);
    std::vector<float> samples ((size_t) numSamples);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (signal[i].real() * scale);

    return samples;
}
} // namespace Kestrin::TestSignals
