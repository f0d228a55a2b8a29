#pragma once

#include "Easing.h"
#include "SaturationType.h"

#include <algorithm>
#include <array>

namespace Kestrin
{
// The character and the 8 ms crossfade to it. A change fades from what was heard when it came
// (one curve, or the mix of curves a fade still running had reached) to the new curve, along a
// straight line that advances sample by sample: the same at every block size, and never a jump,
// however quickly the changes follow each other. At any moment the curves are heard in shares
// that add up to one: the new one's share is p + (1 - p) * (its share when the change came),
// every other's (1 - p) * (its share then), p going from 0 to 1 along the eased course of the
// other switches' fades.
class CharacterFade
{
public:
    void prepare (double sampleRate) noexcept;
    // The current character alone, no fade running.
    void reset() noexcept;

    void setType (SaturationType newType) noexcept;
    SaturationType getType() const noexcept { return type; }

    // Moves on by a block of input samples; what follows describes that block.
    void advance (int numSamples) noexcept;

    // Whether the block holds any of a fade (its first sample included).
    bool isFading() const noexcept { return elapsedBefore < length; }
    // Whether a character is heard anywhere in the block.
    bool isHeard (SaturationType t) const noexcept { return t == type || (isFading() && outgoingShare (t) > 0.0f); }

    // p after sample i of the block at `factor` times the input rate (1: the input samples),
    // which reaches 1 after 8 ms of input.
    float progressAt (int i, int factor = 1) const noexcept
    {
        return easeInAndOut (std::min (1.0f, ((float) topRateOffset (factor) + (float) (i + 1)) * topRateStep (factor)));
    }

    // The same in parts, for loops: samples from the change to the block's start, and the step
    // of the clock that p eases along.
    long long topRateOffset (int factor) const noexcept { return elapsedBefore * factor; }
    float topRateStep (int factor) const noexcept { return (float) (1.0 / (length * factor)); }

    // A character's share when the fade began; the new character's share is made up of this
    // and p.
    float outgoingShare (SaturationType t) const noexcept { return outgoing[(size_t) t]; }

    // p at the end of the block.
    float getProgress() const noexcept { return blockLength > 0 ? progressAt (blockLength - 1) : progressAt (-1); }

private:
    SaturationType type = SaturationType::Tape;
    std::array<float, numSaturationTypes> outgoing {};
    double length = 1.0;         // of a fade, in input samples
    long long elapsedBefore = 1; // input samples from the change to the block's start
    int blockLength = 0;
};
} // namespace Kestrin
