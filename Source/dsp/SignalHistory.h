#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kestrin
{
// The last stretch of a two-channel signal, kept while it passes: what a resting stage is
// played when it starts again, so that it resumes from the signal's recent past instead of
// from the state it had when it stopped. Allocates only in prepare.
class SignalHistory
{
public:
    void prepare (int numSamplesToKeep)
    {
        samples.setSize (2, juce::jmax (1, numSamplesToKeep), false, false, true);
        clear();
    }

    void clear() noexcept
    {
        samples.clear();
        writePosition = 0;
    }

    int getLength() const noexcept { return samples.getNumSamples(); }

    // A mono block is kept as both channels.
    void push (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        const int length = getLength();
        const int skipped = juce::jmax (0, numSamples - length); // older than what is kept

        for (int i = skipped; i < numSamples;)
        {
            const int run = juce::jmin (numSamples - i, length - writePosition);

            for (int ch = 0; ch < 2; ++ch)
                samples.copyFrom (ch, writePosition, channels[juce::jmin (ch, numChannels - 1)] + i, run);

            i += run;
            writePosition = (writePosition + run) % length;
        }
    }

    // Hands the kept samples, oldest first, to `use (const float* const* channels, int numSamples)`
    // in up to two stretches.
    template <typename Use>
    void replay (Use&& use) const
    {
        const int length = getLength();

        for (auto [start, count] : { std::pair { writePosition, length - writePosition }, std::pair { 0, writePosition } })
        {
            if (count > 0)
            {
                const float* channels[2] = { samples.getReadPointer (0, start), samples.getReadPointer (1, start) };
                use (channels, count);
            }
        }
    }

private:
    juce::AudioBuffer<float> samples;
    int writePosition = 0;
};
} // namespace Kestrin
