#include "ShortDelay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <juce_core/juce_core.h>

namespace Kestrin
{
void ShortDelay::setLength (int samples) noexcept
{
    length = juce::jlimit (0, maxLength, samples);
    reset();
}

void ShortDelay::reset() noexcept
{
    for (auto& channel : kept)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
}

void ShortDelay::process (float* samples, int numSamples, int channel) noexcept
{
    if (length == 0 || numSamples < 1)
        return;

    auto& history = kept[channel];

    if (numSamples < length)
    {
        float joined[2 * maxLength];
        std::copy (history, history + length, joined);
        std::copy (samples, samples + numSamples, joined + length);
        std::copy (joined, joined + numSamples, samples);
        std::copy (joined + numSamples, joined + numSamples + length, history);
        return;
    }

    float newest[maxLength];
    std::copy (samples + numSamples - length, samples + numSamples, newest);
    std::memmove (samples + length, samples, sizeof (float) * (size_t) (numSamples - length));
    std::copy (history, history + length, samples);
    std::copy (newest, newest + length, history);
}
} // namespace Kestrin
