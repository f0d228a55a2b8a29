#include "SaturationStage.h"

namespace Kestrin
{
namespace
{
constexpr double driveRampSeconds = 0.05;
constexpr float crossfadeSeconds = 0.008f;
} // namespace

void SaturationStage::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    drive.reset (sampleRate, driveRampSeconds);

    for (int q = 0; q < numQualities; ++q)
        paths[(size_t) q].prepare (sampleRate, maxBlockSize, static_cast<Quality> (q));
}

void SaturationStage::reset() noexcept
{
    for (auto& path : paths)
        path.reset();

    previousType = type;
    typeCrossfade = 1.0f;
}

void SaturationStage::jumpToTargets() noexcept
{
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    previousType = type;
    typeCrossfade = 1.0f;
}

void SaturationStage::setDrive (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    drive.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void SaturationStage::setType (SaturationType newType)
{
    if (newType == type)
        return;

    previousType = type;
    type = newType;
    typeCrossfade = 0.0f;

    // The tube curve's bias and DC blocker start from rest whenever it comes or goes.
    if (type == SaturationType::Tube || previousType == SaturationType::Tube)
        for (auto& path : paths)
            path.restartTube();
}

void SaturationStage::advanceCrossfade (int numSamples) noexcept
{
    if (typeCrossfade >= 1.0f)
        return;

    const float step = 1.0f / juce::jmax (crossfadeSeconds * (float) sampleRate, 1.0f);

    for (int i = 0; i < numSamples && typeCrossfade < 1.0f; ++i)
        typeCrossfade = juce::jmin (1.0f, typeCrossfade + step);
}

//==============================================================================
void SaturationStage::process (float* const* samples, int numChannels, int numSamples, Quality quality) noexcept
{
    paths[(size_t) quality].process (samples, numChannels, numSamples, drive.getCurrentValue(), drive.getTargetValue(),
                                     type, previousType, typeCrossfade);
}

float SaturationStage::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    return paths[(size_t) Quality::Standard].applySaturation (input, shapedDrive, curveType, channel);
}
} // namespace Kestrin
