#include "ShortDelay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <juce_core/juce_core.h>

namespace Kestrin
{
void ShortDelay::setLength (int samples) noexcept
{
    // What it holds stays: a change while signal passes repeats or skips a sample or two of it,
    // never a stretch of silence.
    length = juce::jlimit (0, maxLength, samples);
}

void ShortDelay::reset() noexcept
{
    for (auto& channel : kept)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
}

void ShortDelay::process (float* samples, int numSamples, int channel) noexcept
{
    if (numSamples < 1)
        return;

    auto& history = kept[channel];

    // The last maxLength inputs once this block is in, whatever the length.
    float next[maxLength];

    if (numSamples >= maxLength)
    {
        std::copy (samples + numSamples - maxLength, samples + numSamples, next);
    }
    else
    {
        std::copy (history + numSamples, history + maxLength, next);
        std::copy (samples, samples + numSamples, next + maxLength - numSamples);
    }

    if (length > 0)
    {
        // Each output is the input `length` samples before it, the first ones from before the block.
        const float* before = history + maxLength - length;

        if (numSamples > length)
        {
            std::memmove (samples + length, samples, sizeof (float) * (size_t) (numSamples - length));
            std::copy (before, before + length, samples);
        }
        else
        {
            std::copy (before, before + numSamples, samples);
        }
    }

    std::copy (next, next + maxLength, history);
}
} // namespace Kestrin
