#pragma once

#include "CharacterFade.h"
#include "GlidingValue.h"
#include "Quality.h"
#include "SaturationPath.h"
#include "SaturationType.h"
#include "SignalHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Kestrin
{
// The saturation: the drive, the character and its 8 ms crossfade (CharacterFade), and a path
// for each quality (SaturationPath), all prepared up front. The drive and the crossfade move
// sample by sample, so that the same automation gives the same sound at every block size.
//
// A curve with memory (Tape, Tube) that comes back after sitting out starts from the state it
// would have had if it had run all along: a spare path of the same quality plays the recent
// input through it alone, unheard, and hands its memory over. (Its state from the past would
// sound as a jump: a Tube came back a whole sample step out of line.)
class SaturationStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    // The drive at its target and no crossfade running.
    void jumpToTargets() noexcept;
    // A quality's path starts from rest, as when it is first used.
    void restart (Quality quality) noexcept { paths[(size_t) quality].reset(); }
    // Brings the memory of each curve a quality is about to play, and that sat out, up to date
    // from `recent`, the input of the blocks before (call before the block joins it).
    void catchUp (Quality quality, const SignalHistory& recent, int numChannels, const ControlBlock& warmth) noexcept;

    void setDrive (float percent);
    void setType (SaturationType type);
    void setWarmth (float percent);

    // The crossfade runs on input samples, bypassed too.
    void advanceCrossfade (int numSamples) noexcept { character.advance (numSamples); }
    // Takes the drive's values for the next block from its smoother, one per sample, bypassed
    // too; every `process` of that block uses them.
    void advanceDrive (int numSamples) noexcept;

    // In place on numChannels (1 or 2) channels through one quality's path, warmth included, with
    // the warmth over the block. Several qualities may process the same block (while the quality
    // changes).
    void process (float* const* samples, int numChannels, int numSamples, Quality quality, const ControlBlock& warmth,
                  CascadeAlongside drySide = {}) noexcept;

    // Runs a stretch of signal through one quality's path unheard, with the warmth and the drive
    // where the next block starts: to settle a path that starts again from rest.
    void prime (const float* const* samples, int numChannels, int numSamples, Quality quality,
                const ControlBlock& warmth) noexcept;

    // One oversampled sample through a curve with a shaped drive (0 to 1), as Standard has it.
    float applySaturation (float input, float shapedDrive, SaturationType type, int channel);

    float getDriveTarget() const noexcept { return drive.getTargetValue(); }
    // The drive over the block that `advanceDrive` began.
    const ControlBlock& getDriveValues() const noexcept { return driveBlock; }
    // The crossfade's position at the end of the block (1 once the new curve plays alone).
    float getTypeCrossfade() const noexcept { return character.getProgress(); }
    SaturationType getType() const noexcept { return character.getType(); }
    const CharacterFade& getCharacter() const noexcept { return character; }

private:
    double sampleRate = 44100.0;
    GlidingValue drive { 0.0f };
    ControlBlock driveBlock;
    float lastDrive = 0.0f; // at the last sample of the block before
    juce::HeapBlock<float> driveValues;
    CharacterFade character;

    std::array<SaturationPath, numQualities> paths, spares;
    juce::AudioBuffer<float> primeBuffer;

    // Plays a stretch through one path, `numSamples` at a time, with the drive at rest where the
    // next block starts.
    void playUnheard (SaturationPath& path, const float* const* samples, int numChannels, int numSamples,
                      const ControlBlock& warmth, const CharacterFade& characters) noexcept;
};
} // namespace Kestrin
