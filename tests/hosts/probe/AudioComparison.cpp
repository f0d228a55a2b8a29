/*
 * Finds the lag at which a recorded buffer best matches a reference, scoring each lag by the
 * largest absolute sample difference over all channels. findBestAlignment tries lags from 0 upward
 * and hands the best score so far to maxDifferenceAt, which abandons a lag as soon as it can no
 * longer win. It then measures the RMS difference at the winning lag only.
 */
#include "AudioComparison.h"

#include <cmath>
#include <limits>

namespace HostProbe
{
namespace
{
// Counts the frames from `lag` onward in `actual` that `expected` also has, never negative. For
// example, 100 expected frames, 110 actual frames and lag 15 give min(100, 95) = 95.
int framesCompared (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, int lag)
{
    return juce::jmax (0, juce::jmin (expected.getNumSamples(), actual.getNumSamples() - lag));
}

// Stops early once the difference passes `giveUpAbove`, which keeps a wide lag search fast.
float maxDifferenceAt (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, int lag,
                       float giveUpAbove)
{
    const auto frames = framesCompared (expected, actual, lag);
    float worst = 0.0f;

    // Reads as many channels as `expected` has, so `actual` needs at least that many.
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
    {
        const auto* e = expected.getReadPointer (ch);
        const auto* a = actual.getReadPointer (ch) + lag;

        for (int i = 0; i < frames; ++i)
        {
            worst = std::max (worst, std::abs (a[i] - e[i]));

            if (worst > giveUpAbove)
                return worst;
        }
    }

    return worst;
}
} // namespace

Alignment findBestAlignment (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, int maxLag)
{
    Alignment best;
    best.maxDifference = std::numeric_limits<float>::infinity();

    // The strict less-than keeps the smallest lag on ties. The loop ends at the first lag that
    // leaves no overlap.
    for (int lag = 0; lag <= maxLag && framesCompared (expected, actual, lag) > 0; ++lag)
    {
        const auto difference = maxDifferenceAt (expected, actual, lag, best.maxDifference);

        if (difference < best.maxDifference)
        {
            best.lag = lag;
            best.maxDifference = difference;
        }
    }

    best.comparedFrames = framesCompared (expected, actual, best.lag);

    if (best.comparedFrames > 0)
    {
        double sumOfSquares = 0.0;

        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            for (int i = 0; i < best.comparedFrames; ++i)
            {
                const auto d = (double) actual.getSample (ch, i + best.lag) - (double) expected.getSample (ch, i);
                sumOfSquares += d * d;
            }

        best.rmsDifference = (float) std::sqrt (sumOfSquares / (best.comparedFrames * expected.getNumChannels()));
    }

    return best;
}
} // namespace HostProbe
