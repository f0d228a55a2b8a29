/*
 * Renders a pure sine through a double-precision reference engine that uses ideal band limiting.
 * The block length holds a whole number of the tone's cycles, so every block gets identical input.
 * periodicLength picks that length. renderIdeal then feeds the same block repeatedly until the
 * output stops changing between blocks, keeps the last block, and analyses it at the tone's
 * frequency.
 */
#include "IdealRender.h"

#include "ReferenceEngine.h"
#include "dsp/AutoGain.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace KestrinTest
{
namespace
{
constexpr int longestPeriod = 65536;

// True when n has no prime factors other than 2, 3 and 5: 960 gives true, 14 gives false.
bool hasOnlySmallFactors (int n)
{
    for (int p : { 2, 3, 5 })
        while (n % p == 0)
            n /= p;

    return n == 1;
}
} // namespace

int periodicLength (double frequency, double sampleRate, int minimum, int limit)
{
    int period = 0;

    // The period is the smallest n for which frequency × n / sampleRate is a whole number, within
    // a relative tolerance. A 1000 Hz tone at 48 kHz gives n / 48 cycles, so the period is 48.
    for (int n = 1; n <= limit && period == 0; ++n)
    {
        const double cycles = frequency * n / sampleRate;

        if (std::abs (cycles - std::round (cycles)) <= 1.0e-9 * std::max (1.0, cycles))
            period = n;
    }

    if (period == 0)
        return 0;

    // This is the fewest whole periods reaching minimum, rounded up: with minimum 4096 and period
    // 48 that is 86.
    const int fewest = std::max (1, (minimum + period - 1) / period);

    // A few more periods, if that makes a length the transforms split into small factors.
    for (int count = fewest; count <= 2 * fewest && (long long) count * period <= limit; ++count)
        if (hasOnlySmallFactors (count * period))
            return count * period;

    // If no count up to twice the fewest gives small factors, the fewest periods are used if they
    // fit, otherwise a single period.
    return (long long) fewest * period <= limit ? fewest * period : period;
}

IdealRendering renderIdeal (const EngineSettings& settings, const IdealTone& tone, const IdealOptions& options)
{
    // A length of 0 means no exact repeat was found within 65536 samples, and the render is
    // refused.
    const int length = periodicLength (tone.frequency, tone.sampleRate, options.minimumLength, longestPeriod);

    if (length == 0)
        throw std::invalid_argument ("a " + std::to_string (tone.frequency) + " Hz tone does not repeat within "
                                     + std::to_string (longestPeriod) + " samples at " + std::to_string (tone.sampleRate)
                                     + " Hz");

    ReferenceEngine<double> ideal;
    ideal.useIdealBandLimit (options.factor, options.averageCurves);
    prepareSettled (ideal, settings, tone.sampleRate, length);

    if (settings.autoGain)
        ideal.setWetGain (Kestrin::AutoGain::compensation (settings.type, settings.drive / 100.0f, settings.warmth / 100.0f));

    std::vector<double> input ((size_t) length);

    for (int i = 0; i < length; ++i)
        input[(size_t) i] = tone.amplitude * std::sin (juce::MathConstants<double>::twoPi * tone.frequency * i / tone.sampleRate);

    IdealRendering result;
    juce::AudioBuffer<double> block (1, length);
    // At least two blocks are run, since the change between blocks needs a previous block to
    // compare against.
    const int fewestBlocks = std::max (2, (int) std::ceil (options.minimumSeconds * tone.sampleRate / length));
    const int mostBlocks = std::max (fewestBlocks, (int) std::ceil (options.maximumSeconds * tone.sampleRate / length));
    int settledBlocks = 0;

    for (int n = 1; n <= mostBlocks; ++n)
    {
        block.copyFrom (0, 0, input.data(), length);
        ideal.process (block, false);
        double peak = 0.0, change = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double y = block.getSample (0, i);
            peak = std::max (peak, std::abs (y));

            if (! result.stretch.empty())
                change = std::max (change, std::abs (y - result.stretch[(size_t) i]));
        }

        // The change is the largest sample difference from the previous block, relative to this
        // block's peak. The first block counts as fully changed. The tiny floor avoids division by
        // zero on silence.
        result.change = result.stretch.empty() ? 1.0 : change / std::max (peak, 1.0e-300);
        result.stretch.assign (block.getReadPointer (0), block.getReadPointer (0) + length);
        result.seconds = n * length / tone.sampleRate;
        // A block above the threshold resets the count of consecutive settled blocks.
        settledBlocks = result.change <= options.settledTo ? settledBlocks + 1 : 0;

        // Twice in a row, so that a transient passing through zero between two blocks does not count.
        if (n >= fewestBlocks && settledBlocks >= 2)
            break;
    }

    // If the loop ran out of blocks first, settled reports whether the last block alone met the
    // threshold.
    result.settled = result.change <= options.settledTo;
    Kestrin::ToneAnalysis::Settings analysis;
    analysis.kaiserBeta = 0.0;
    result.analysis = Kestrin::ToneAnalysis::analyse (result.stretch.data(), length, tone.sampleRate, tone.frequency, analysis);
    return result;
}
} // namespace KestrinTest
