#pragma once

#include "Fourier.h"

#include <complex>
#include <vector>

// One period of a periodic signal taken to `factor` times its rate and back, exactly: up by
// padding its spectrum with zeros (the band-limited interpolation of the periodic signal; the
// bin at the lower rate's Nyquist frequency shared half and half between its two images, so
// that the signal stays real), down by zeroing every bin above that Nyquist frequency and
// keeping every factor-th sample. An ideal low-pass both ways, and exact for a signal that
// repeats with the period given; anything else wraps round on itself.
class PeriodicResampler
{
public:
    PeriodicResampler (int length, int factor);

    int getLength() const noexcept { return length; }
    int getFactor() const noexcept { return factor; }

    // length samples in, length * factor out
    template <typename Sample>
    void raise (const Sample* in, Sample* out);
    // length * factor samples in, length out
    template <typename Sample>
    void lower (const Sample* in, Sample* out);

private:
    // The bin of the higher rate's spectrum that bin j of the lower rate's lies on (below its Nyquist).
    int highBin (int j) const noexcept { return 2 * j < length ? j : j + length * (factor - 1); }

    int length, factor;
    Kestrin::Fourier lowTransform, highTransform;
    std::vector<std::complex<double>> lowBins, highBins;
};
