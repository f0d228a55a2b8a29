#pragma once

#include <complex>
#include <vector>

// What a steady tone came out as: its fundamental, its harmonics, and everything else in the
// audible band (for a saturator, the harmonics folded back from above the band), measured on
// the exact spectrum of a Kaiser-windowed stretch that holds a whole number of periods.
namespace Kestrin::ToneAnalysis
{
struct Settings
{
    double bandLow = 20.0, bandHigh = 20000.0;
    double guardHz = 6.0;     // around DC and each harmonic, which the window's main lobe fills
    double kaiserBeta = 25.0; // side lobes far below any level measured here
};

struct Result
{
    double fundamental = 0.0;       // power, in the window's units
    double harmonics = 0.0;         // the second and up, within the band
    double other = 0.0;             // the rest of the band
    std::vector<double> byHarmonic; // the power of each harmonic in the band, by its number (from 2)

    // Harmonic distortion as a share of the fundamental's amplitude (0.05 for 5 %).
    double thd() const;
    // The rest of the band against the fundamental, in dB.
    double otherDecibels() const;
    // The harmonic `number` (2 for the second) against the fundamental, in dB; about -3000 for
    // one outside the band or silent.
    double harmonicDecibels (int number) const;
};

// samples: a stretch of the output whose length holds a whole number of the tone's periods
// (frequency * numSamples / sampleRate a whole number); throws std::invalid_argument if not.
Result analyse (const float* samples, int numSamples, double sampleRate, double frequency, const Settings& settings = {});
Result analyse (const double* samples, int numSamples, double sampleRate, double frequency, const Settings& settings = {});

// The discrete Fourier transform of any length (see Fourier).
std::vector<std::complex<double>> transform (const std::vector<std::complex<double>>& input);
} // namespace Kestrin::ToneAnalysis
