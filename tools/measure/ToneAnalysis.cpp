#include "ToneAnalysis.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Kestrin::ToneAnalysis
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int smallestFactor (int n)
{
    for (int p = 2; p * p <= n; ++p)
        if (n % p == 0)
            return p;

    return n;
}

// The roots of unity of the whole length; a factor n of it finds its own as every
// (length / n)-th.
struct Roots
{
    explicit Roots (int length) : size (length), values ((size_t) length)
    {
        for (int j = 0; j < length; ++j)
            values[(size_t) j] = std::polar (1.0, -2.0 * pi * j / length);
    }

    // e^(-2 pi i x / n), for n dividing the length
    std::complex<double> of (long long x, int n) const { return values[(size_t) ((x % n) * (size / n))]; }

    int size;
    std::vector<std::complex<double>> values;
};

// out[k * stride] for k < n = DFT of in[j * step], j < n.
void transformInto (const std::complex<double>* in, int step, int n, std::complex<double>* out, int stride, const Roots& roots,
                    std::vector<std::complex<double>>& column)
{
    if (n == 1)
    {
        out[0] = in[0];
        return;
    }

    const int p = smallestFactor (n), m = n / p;

    // p interleaved sub-sequences of length m, each transformed into its own block of out,
    // then p-point transforms across the blocks.
    for (int r = 0; r < p; ++r)
        transformInto (in + r * step, step * p, m, out + r * m * stride, stride, roots, column);

    for (int k = 0; k < m; ++k)
    {
        for (int r = 0; r < p; ++r)
            column[(size_t) r] = out[(r * m + k) * stride] * roots.of ((long long) r * k, n);

        for (int q = 0; q < p; ++q)
        {
            std::complex<double> sum;

            for (int r = 0; r < p; ++r)
                sum += column[(size_t) r] * roots.of ((long long) r * q, p);

            column[(size_t) (p + q)] = sum;
        }

        for (int q = 0; q < p; ++q)
            out[(q * m + k) * stride] = column[(size_t) (p + q)];
    }
}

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

std::vector<std::complex<double>> transform (const std::vector<std::complex<double>>& input)
{
    const int n = (int) input.size();
    std::vector<std::complex<double>> output ((size_t) n);

    if (n > 0)
    {
        const Roots roots (n);
        std::vector<std::complex<double>> column ((size_t) (2 * n));
        transformInto (input.data(), 1, n, output.data(), 1, roots, column);
    }

    return output;
}

double Result::thd() const
{
    return std::sqrt (harmonics / fundamental);
}

double Result::otherDecibels() const
{
    return 10.0 * std::log10 (std::max (other, 1.0e-300) / fundamental);
}

Result analyse (const float* samples, int numSamples, double sampleRate, double frequency, const Settings& settings)
{
    const double cycles = frequency * numSamples / sampleRate;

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
        const double harmonic = std::round (f / frequency);
        const bool nearHarmonic = std::abs (f - harmonic * frequency) <= settings.guardHz;

        if (nearHarmonic && harmonic == 1.0)
            result.fundamental += power;
        else if (f < settings.bandLow || f > settings.bandHigh || f <= settings.guardHz)
            continue;
        else if (nearHarmonic)
            result.harmonics += power;
        else
            result.other += power;
    }

    return result;
}
} // namespace Kestrin::ToneAnalysis
