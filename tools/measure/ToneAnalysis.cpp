/*
 * Measures how a steady tone's power splits between its fundamental, its harmonics and the rest of
 * the band. The stretch is Kaiser-windowed and transformed, and each bin up to half the length
 * goes into one of those sums.
 */
#include "ToneAnalysis.h"

#include "Fourier.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Kestrin::ToneAnalysis
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// I0 by its power series: each term is the previous one times (x / 2k)^2, summed until a term
// falls below 1e-17 of the sum or after 500 terms.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 500 && term > 1.0e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}
} // namespace

// An empty input returns an empty output without planning a transform, which would throw for
// length 0.
std::vector<std::complex<double>> transform (const std::vector<std::complex<double>>& input)
{
    std::vector<std::complex<double>> output (input.size());

    if (! input.empty())
        Fourier ((int) input.size()).forward (input.data(), output.data());

    return output;
}

// The sums are powers, so the square root gives an amplitude ratio: harmonics at 0.0025 of the
// fundamental's power give 0.05.
double Result::thd() const
{
    return std::sqrt (harmonics / fundamental);
}

double Result::otherDecibels() const
{
    // The 1e-300 floor keeps the logarithm finite, giving about -3000 dB for silence.
    return 10.0 * std::log10 (std::max (other, 1.0e-300) / fundamental);
}

double Result::harmonicDecibels (int number) const
{
    const double power = number >= 0 && number < (int) byHarmonic.size() ? byHarmonic[(size_t) number] : 0.0;
    return 10.0 * std::log10 (std::max (power, 1.0e-300) / fundamental);
}

namespace
{
template <typename Sample>
Result analyseSamples (const Sample* samples, int numSamples, double sampleRate, double frequency, const Settings& settings)
{
    const double cycles = frequency * numSamples / sampleRate;

    // 1 kHz at 48 kHz over 4800 samples is 100 cycles and passes; over 4801 samples it is about
    // 100.02 and throws.
    if (numSamples < 16 || std::abs (cycles - std::round (cycles)) > 1.0e-6)
        throw std::invalid_argument ("the stretch must hold a whole number of periods of the tone (" + std::to_string (cycles)
                                     + " here)");

    std::vector<std::complex<double>> windowed ((size_t) numSamples);
    const double normaliser = besselI0 (settings.kaiserBeta);

    for (int i = 0; i < numSamples; ++i)
    {
        const double position = 2.0 * i / (numSamples - 1) - 1.0;
        const double window = besselI0 (settings.kaiserBeta * std::sqrt (std::max (0.0, 1.0 - position * position))) / normaliser;
        windowed[(size_t) i] = window * (double) samples[i];
    }

    const auto spectrum = transform (windowed);
    const double binWidth = sampleRate / numSamples;
    Result result;

    for (int bin = 0; bin <= numSamples / 2; ++bin)
    {
        const double f = bin * binWidth;
        const double power = std::norm (spectrum[(size_t) bin]);
        // At 1 kHz with 10 Hz bins, the bin at 2000 Hz is harmonic 2, while the one at 1990 Hz
        // lies 10 Hz off, beyond the 6 Hz guard, and counts as other.
        const double harmonic = std::round (f / frequency);
        const bool nearHarmonic = std::abs (f - harmonic * frequency) <= settings.guardHz;

        // The fundamental is summed before the band test, so it counts even outside the band; bins
        // within guardHz of DC are dropped.
        if (nearHarmonic && harmonic == 1.0)
            result.fundamental += power;
        else if (f < settings.bandLow || f > settings.bandHigh || f <= settings.guardHz)
            continue;
        else if (nearHarmonic)
        {
            result.harmonics += power;
            const auto number = (size_t) harmonic;

            if (result.byHarmonic.size() <= number)
                result.byHarmonic.resize (number + 1, 0.0);

            result.byHarmonic[number] += power;
        }
        else
            result.other += power;
    }

    return result;
}
} // namespace

Result analyse (const float* samples, int numSamples, double sampleRate, double frequency, const Settings& settings)
{
    return analyseSamples (samples, numSamples, sampleRate, frequency, settings);
}

Result analyse (const double* samples, int numSamples, double sampleRate, double frequency, const Settings& settings)
{
    return analyseSamples (samples, numSamples, sampleRate, frequency, settings);
}
} // namespace Kestrin::ToneAnalysis
