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
    driveValues.allocate ((size_t) juce::jmax (1, maxBlockSize), true);
    lastDrive = drive.getCurrentValue();
    driveBlock = { lastDrive, nullptr, lastDrive };

    for (int q = 0; q < numQualities; ++q)
        paths[(size_t) q].prepare (sampleRate, maxBlockSize, static_cast<Quality> (q));

    primeBuffer.setSize (2, juce::jmax (1, maxBlockSize), false, false, true);
    primeBuffer.clear();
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
    lastDrive = drive.getTargetValue();
    driveBlock = { lastDrive, nullptr, lastDrive };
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

void SaturationStage::advanceDrive (int numSamples) noexcept
{
    // Per sample, never skipped in steps: the values then depend on the stream alone, not on
    // how it is cut into blocks.
    const float before = lastDrive;

    if (! drive.isSmoothing())
    {
        lastDrive = drive.getCurrentValue();
        driveBlock = { before, nullptr, lastDrive };
        return;
    }

    // On a copy, which stays in registers: stores to the array could otherwise be the smoother's.
    auto smoother = drive;
    float* values = driveValues.get();

    for (int i = 0; i < numSamples; ++i)
        values[i] = smoother.getNextValue();

    drive = smoother;

    lastDrive = driveValues[numSamples - 1];
    driveBlock = { before, driveValues.get(), lastDrive };
}

//==============================================================================
void SaturationStage::process (float* const* samples, int numChannels, int numSamples, Quality quality) noexcept
{
    paths[(size_t) quality].process (samples, numChannels, numSamples, driveBlock, type, previousType, typeCrossfade);
}

void SaturationStage::prime (const float* const* samples, int numChannels, int numSamples, Quality quality) noexcept
{
    const ControlBlock resting { driveBlock.before, nullptr, driveBlock.before };
    const int chunk = primeBuffer.getNumSamples();
    float* scratch[2] = { primeBuffer.getWritePointer (0), primeBuffer.getWritePointer (1) };

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int length = juce::jmin (chunk, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (scratch[ch], samples[ch] + start, length);

        paths[(size_t) quality].process (scratch, numChannels, length, resting, type, previousType, typeCrossfade);
    }
}

float SaturationStage::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    return paths[(size_t) Quality::Standard].applySaturation (input, shapedDrive, curveType, channel);
}
} // namespace Kestrin
