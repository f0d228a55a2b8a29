#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// The lowest and highest sample of each pixel column of a waveform drawing, per channel,
// gathered block by block so that a long file never has to be held whole.
class WaveformOverview
{
public:
    WaveformOverview (int numColumns, int numChannels, juce::int64 totalSamples);

    void add (const juce::AudioBuffer<float>& audio, int numSamples);

    int getNumColumns() const noexcept { return numColumns; }
    int getNumChannels() const noexcept { return (int) columns.size(); }

    struct Span
    {
        float low = 1.0f, high = -1.0f; // low above high: no sample reached the column

        bool isEmpty() const noexcept { return low > high; }
        void include (float value) noexcept;
    };

    Span getColumn (int channel, int column) const;

    // The largest magnitude seen on any channel.
    float getPeak() const noexcept { return peak; }

private:
    int numColumns;
    juce::int64 totalSamples, position = 0;
    std::vector<std::vector<Span>> columns; // [channel][column]
    std::vector<float> lastSample;
    int lastColumn = -1;
    float peak = 0.0f;
};
} // namespace Kestrin
