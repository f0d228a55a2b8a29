#include "OversamplingCascade.h"

#include <algorithm>
#include <cstring>

namespace Kestrin
{
void OversamplingCascade::prepare (int numStagesToUse, int maxSamplesBeforeOversampling, bool averagedAtTop, int alignment)
{
    numStages = juce::jlimit (1, 3, numStagesToUse);
    averaged = averagedAtTop;
    baseDelay.setLength (alignment / getFactor());
    topDelay.setLength (alignment % getFactor());

    // The average of pairs at the top rate keeps cos (w / 2 factor) of a base-rate frequency w.
    // The lift's gain, sqrt (1 + 2 lift (1 + lift) (1 - cos w)), undoes it exactly at a third of
    // the rate (16 kHz at 48 kHz) and nearly so across the band, whatever the rate.
    const double oneThird = juce::MathConstants<double>::twoPi / 3.0;
    const double wanted = 1.0 / std::pow (std::cos (oneThird / (2.0 * getFactor())), 2.0);
    const double k = (wanted - 1.0) / (2.0 * (1.0 - std::cos (oneThird)));
    lift = averaged ? (float) (0.5 * (std::sqrt (1.0 + 4.0 * k) - 1.0)) : 0.0f;
    const int samples = std::max (1, maxSamplesBeforeOversampling);
    first.initProcessing (samples);

    if (numStages >= 2)
        second.initProcessing (2 * samples);

    if (numStages >= 3)
        third.initProcessing (4 * samples);

    reset();
}

void OversamplingCascade::reset() noexcept
{
    first.reset();

    if (numStages >= 2)
        second.reset();

    if (numStages >= 3)
        third.reset();

    lastTopSample[0] = lastTopSample[1] = 0.0f;
    lastLifted[0] = lastLifted[1] = 0.0f;
    baseDelay.reset();
    topDelay.reset();
}

float* const* OversamplingCascade::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    auto* const* up = first.processSamplesUp (input, numChannels, numSamples);

    if (numStages >= 2)
        up = second.processSamplesUp (up, numChannels, 2 * numSamples);

    if (numStages >= 3)
        up = third.processSamplesUp (up, numChannels, 4 * numSamples);

    return up;
}

void OversamplingCascade::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    if (topDelay.getLength() > 0)
    {
        auto* const* top = numStages >= 3 ? third.getBuffer() : (numStages == 2 ? second.getBuffer() : first.getBuffer());

        for (int ch = 0; ch < numChannels; ++ch)
            topDelay.process (top[ch], getFactor() * numSamples, ch);
    }

    if (numStages >= 3)
        third.processSamplesDown (second.getBuffer(), numChannels, 4 * numSamples);

    if (numStages >= 2)
        second.processSamplesDown (first.getBuffer(), numChannels, 2 * numSamples);

    first.processSamplesDown (output, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (averaged)
            liftTop (output[ch], numSamples, lastLifted[ch]);

        baseDelay.process (output[ch], numSamples, ch);
    }
}

void OversamplingCascade::liftTop (float* samples, int numSamples, float& previous) const noexcept
{
    float before = previous;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = (1.0f + lift) * x - lift * before;
        before = x;
    }

    previous = before;
}

void OversamplingCascade::processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numStages == 1 && ! averaged && topDelay.getLength() == 0)
    {
        first.processRoundTrip (channels, numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            baseDelay.process (channels[ch], numSamples, ch);

        return;
    }

    auto* const* top = processSamplesUp (channels, numChannels, numSamples);

    if (averaged)
        for (int ch = 0; ch < numChannels; ++ch)
            OversamplingCascade::averagePairs (top[ch], getFactor() * numSamples, lastTopSample[ch]);

    processSamplesDown (channels, numChannels, numSamples);
}

//==============================================================================
void OversamplingCascade::ShortDelay::setLength (int samples) noexcept
{
    length = juce::jlimit (0, maxLength, samples);
    reset();
}

void OversamplingCascade::ShortDelay::reset() noexcept
{
    for (auto& channel : kept)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
}

void OversamplingCascade::ShortDelay::process (float* samples, int numSamples, int channel) noexcept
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

void OversamplingCascade::averagePairs (float* samples, int numSamples, float& previous) noexcept
{
    if (numSamples < 1)
        return;

    // Backwards, so that each sample is read before it is replaced; this vectorises.
    const float last = samples[numSamples - 1];

    for (int i = numSamples - 1; i > 0; --i)
        samples[i] = 0.5f * (samples[i - 1] + samples[i]);

    samples[0] = 0.5f * (previous + samples[0]);
    previous = last;
}
} // namespace Kestrin
