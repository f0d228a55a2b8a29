/*
 * Moves one period of a signal between two rates in the frequency domain. raise transforms the
 * period, places each bin where it lies in a spectrum factor times longer, and transforms back.
 * lower does the reverse, keeping only the bins at or below the lower rate's Nyquist frequency,
 * and its division by factor lets lower undo raise. The two bin vectors are reused on every call.
 */
#include "PeriodicResampler.h"

#include <algorithm>
#include <stdexcept>

PeriodicResampler::PeriodicResampler (int periodLength, int rateFactor)
    : length (periodLength), factor (rateFactor), lowTransform (periodLength), highTransform (periodLength * rateFactor),
      lowBins ((size_t) periodLength), highBins ((size_t) (periodLength * rateFactor))
{
    if (rateFactor < 1)
        throw std::invalid_argument ("the rate factor must be at least 1");
}

template <typename Sample>
void PeriodicResampler::raise (const Sample* in, Sample* out)
{
    const int high = length * factor;
    std::copy (in, in + length, lowBins.begin());
    lowTransform.forward (lowBins.data(), lowBins.data());
    std::fill (highBins.begin(), highBins.end(), std::complex<double> {});

    for (int j = 0; j < length; ++j)
    {
        // Only an even length has a Nyquist bin. Splitting it keeps the longer spectrum
        // conjugate-symmetric: with length 4 and factor 2, bin 2 goes half to bin 2 and half to
        // bin 6.
        if (2 * j == length)
        {
            highBins[(size_t) j] = lowBins[(size_t) j] / 2.0;
            highBins[(size_t) (high - j)] = lowBins[(size_t) j] / 2.0;
        }
        else
        {
            // Bins above the Nyquist frequency keep their distance from the end: with length 4 and
            // factor 2, bin 3 lands on bin 7.
            highBins[(size_t) highBin (j)] = lowBins[(size_t) j];
        }
    }

    highTransform.backward (highBins.data(), highBins.data());

    for (int i = 0; i < high; ++i)
        out[i] = (Sample) (highBins[(size_t) i].real() / length);
}

template <typename Sample>
void PeriodicResampler::lower (const Sample* in, Sample* out)
{
    const int high = length * factor;
    std::copy (in, in + high, highBins.begin());
    highTransform.forward (highBins.data(), highBins.data());

    for (int j = 0; j < length; ++j)
    {
        // The Nyquist bin is rebuilt from its two halves, undoing the split in raise.
        if (2 * j == length)
            lowBins[(size_t) j] = (highBins[(size_t) j] + highBins[(size_t) (high - j)]) / (double) factor;
        else
            lowBins[(size_t) j] = highBins[(size_t) highBin (j)] / (double) factor;
    }

    lowTransform.backward (lowBins.data(), lowBins.data());

    for (int i = 0; i < length; ++i)
        out[i] = (Sample) (lowBins[(size_t) i].real() / length);
}

// The templates are defined in this file, so both sample types are instantiated here.
template void PeriodicResampler::raise (const float*, float*);
template void PeriodicResampler::raise (const double*, double*);
template void PeriodicResampler::lower (const float*, float*);
template void PeriodicResampler::lower (const double*, double*);
