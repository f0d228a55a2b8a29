/*
 * Holds the drive, the character fade and one saturation path per quality, plus a spare path per
 * quality. Call advanceDrive once per block before any process: it fills driveBlock, which every
 * quality's process then reads, so several qualities processing one block hear the same drive.
 * catchUp brings a curve that sat out up to date: a spare plays the recent input through that
 * curve alone, and the active path takes the spare's memory. prime and playUnheard push signal
 * through a path in primeBuffer-sized chunks, with drive and warmth held still.
 */
#include "SaturationStage.h"

namespace Kestrin
{
namespace
{
constexpr double driveRampSeconds = 0.05;
} // namespace

void SaturationStage::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    drive.reset (sampleRate, driveRampSeconds);
    // At least one slot, so even a zero block size gives a valid array; advanceDrive writes one
    // value per sample, so a block must not exceed maxBlockSize.
    driveValues.allocate ((size_t) juce::jmax (1, maxBlockSize), true);
    lastDrive = drive.getCurrentValue();
    // A null values pointer means the drive holds at lastDrive over the whole block.
    driveBlock = { lastDrive, nullptr, lastDrive };

    character.prepare (sampleRate);

    for (int q = 0; q < numQualities; ++q)
    {
        paths[(size_t) q].prepare (sampleRate, maxBlockSize, static_cast<Quality> (q));
        spares[(size_t) q].prepare (sampleRate, maxBlockSize, static_cast<Quality> (q));
    }

    // playUnheard copies each chunk here because a path works in place, and its input must stay
    // untouched.
    primeBuffer.setSize (2, juce::jmax (1, maxBlockSize), false, false, true);
    primeBuffer.clear();
}

void SaturationStage::reset() noexcept
{
    // Spares are left alone here; catchUp resets a spare before each use.
    for (auto& path : paths)
        path.reset();

    character.reset();
}

void SaturationStage::jumpToTargets() noexcept
{
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    lastDrive = drive.getTargetValue();
    driveBlock = { lastDrive, nullptr, lastDrive };
    character.reset();

    for (auto* set : { &paths, &spares })
        for (auto& path : *set)
            path.finishGlides();
}

void SaturationStage::setDrive (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    // Percent to 0–1, clamped first: 150 gives 1, -20 gives 0.
    drive.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void SaturationStage::setType (SaturationType newType)
{
    character.setType (newType);
}

void SaturationStage::setWarmth (float percent)
{
    for (auto* set : { &paths, &spares })
        for (auto& path : *set)
            path.setWarmth (percent);
}

void SaturationStage::advanceDrive (int numSamples) noexcept
{
    // Per sample, never skipped in steps: the values then depend on the stream alone, not on
    // how it is cut into blocks.
    const float before = lastDrive;

    // Not gliding: the block is constant, with only `before` possibly differing from lastDrive.
    if (! drive.isSmoothing())
    {
        lastDrive = drive.getCurrentValue();
        driveBlock = { before, nullptr, lastDrive };
        return;
    }

    float* values = driveValues.get();

    for (int i = 0; i < numSamples; ++i)
        values[i] = drive.getNextValue();

    lastDrive = driveValues[numSamples - 1];
    driveBlock = { before, driveValues.get(), lastDrive };
}

//==============================================================================
void SaturationStage::process (float* const* samples, int numChannels, int numSamples, Quality quality,
                               const ControlBlock& warmth, CascadeAlongside drySide) noexcept
{
    paths[(size_t) quality].process (samples, numChannels, numSamples, warmth, driveBlock, character, drySide);
}

void SaturationStage::prime (const float* const* samples, int numChannels, int numSamples, Quality quality,
                             const ControlBlock& warmth) noexcept
{
    playUnheard (paths[(size_t) quality], samples, numChannels, numSamples, warmth, character);
}

void SaturationStage::catchUp (Quality quality, const SignalHistory& recent, int numChannels, const ControlBlock& warmth) noexcept
{
    auto& path = paths[(size_t) quality];
    auto& spare = spares[(size_t) quality];

    for (auto t : allSaturationTypes())
    {
        // Only curves the fade will play and whose memory has fallen behind need a replay.
        if (! character.isHeard (t) || path.isUpToDate (t))
            continue;

        // A fade with only t in it, reset so t plays at its full share from the first sample.
        CharacterFade alone;
        alone.setType (t);
        alone.reset();
        // From rest, so the replayed history alone decides the memory handed over.
        spare.reset();
        recent.replay ([&] (const float* const* past, int length)
                       { playUnheard (spare, past, numChannels, length, warmth, alone); });
        path.takeMemoryOf (t, spare);
    }
}

void SaturationStage::playUnheard (SaturationPath& path, const float* const* samples, int numChannels, int numSamples,
                                   const ControlBlock& warmth, const CharacterFade& characters) noexcept
{
    // Held at `before`, the value where the next block starts, so the path is settled for the
    // drive it will meet.
    const ControlBlock resting { driveBlock.before, nullptr, driveBlock.before };
    const ControlBlock restingWarmth { warmth.before, nullptr, warmth.before };
    const int chunk = primeBuffer.getNumSamples();
    float* scratch[2] = { primeBuffer.getWritePointer (0), primeBuffer.getWritePointer (1) };

    for (int start = 0; start < numSamples; start += chunk)
    {
        // With a 512-sample buffer, 1300 samples run as 512, 512 and 276.
        const int length = juce::jmin (chunk, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (scratch[ch], samples[ch] + start, length);

        path.process (scratch, numChannels, length, restingWarmth, resting, characters);
    }
}

float SaturationStage::applySaturation (float input, float shapedDrive, SaturationType curveType, int channel)
{
    // Always the Standard path, which evaluates curves sample by sample.
    return paths[(size_t) Quality::Standard].applySaturation (input, shapedDrive, curveType, channel);
}
} // namespace Kestrin
