#include "OversamplingCascade.h"

namespace Kestrin
{
void OversamplingCascade::prepare (int numStagesToUse, int maxSamplesBeforeOversampling)
{
    numStages = juce::jlimit (1, 3, numStagesToUse);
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
    if (numStages >= 3)
        third.processSamplesDown (second.getBuffer(), numChannels, 4 * numSamples);

    if (numStages >= 2)
        second.processSamplesDown (first.getBuffer(), numChannels, 2 * numSamples);

    first.processSamplesDown (output, numChannels, numSamples);
}

void OversamplingCascade::processRoundTrip (float* const* channels, int numChannels, int numSamples, bool averagePairs) noexcept
{
    if (numStages == 1 && ! averagePairs)
    {
        first.processRoundTrip (channels, numChannels, numSamples);
        return;
    }

    auto* const* top = processSamplesUp (channels, numChannels, numSamples);

    if (averagePairs)
        for (int ch = 0; ch < numChannels; ++ch)
            OversamplingCascade::averagePairs (top[ch], getFactor() * numSamples, lastTopSample[ch]);

    processSamplesDown (channels, numChannels, numSamples);
}

void OversamplingCascade::averagePairs (float* samples, int numSamples, float& previous) noexcept
{
    float before = previous;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = 0.5f * (before + x);
        before = x;
    }

    previous = before;
}
} // namespace Kestrin
