#include "WaveformOverview.h"

namespace Kestrin
{
void WaveformOverview::Span::include (float value) noexcept
{
    if (! std::isfinite (value))
        return;

    low = isEmpty() ? value : std::min (low, value);
    high = std::max (high, value);
}

WaveformOverview::WaveformOverview (int columnsWanted, int numChannels, juce::int64 lengthInSamples)
    : numColumns (std::max (1, columnsWanted)), totalSamples (std::max ((juce::int64) 1, lengthInSamples)),
      columns ((size_t) std::max (1, numChannels), std::vector<Span> ((size_t) numColumns)),
      lastSample ((size_t) std::max (1, numChannels), 0.0f)
{
}

void WaveformOverview::add (const juce::AudioBuffer<float>& audio, int numSamples)
{
    const auto numChannels = std::min (audio.getNumChannels(), getNumChannels());

    for (int i = 0; i < numSamples && position < totalSamples; ++i, ++position)
    {
        // A sample covers every column its stretch of time falls into: in a file shorter
        // than the drawing is wide, that is several.
        const auto first = (int) (position * numColumns / totalSamples);
        const auto last = (int) (((position + 1) * numColumns - 1) / totalSamples);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto sample = audio.getSample (ch, i);
            auto& lane = columns[(size_t) ch];
            peak = std::isfinite (sample) ? std::max (peak, std::abs (sample)) : peak;

            // The previous sample joins a new column too, so that neighbouring columns
            // overlap and a steep waveform is drawn as one unbroken trace.
            if (first != lastColumn && lastColumn >= 0)
                lane[(size_t) first].include (lastSample[(size_t) ch]);

            for (int c = first; c <= last; ++c)
                lane[(size_t) c].include (sample);

            lastSample[(size_t) ch] = sample;
        }

        lastColumn = last;
    }
}

WaveformOverview::Span WaveformOverview::getColumn (int channel, int column) const
{
    if (! juce::isPositiveAndBelow (channel, getNumChannels()) || ! juce::isPositiveAndBelow (column, numColumns))
        return {};

    return columns[(size_t) channel][(size_t) column];
}
} // namespace Kestrin
