/*
 * setType folds what is heard into the outgoing shares and restarts the clock; advance adds the
 * previous block's length before taking the new one's, so progress reads per block.
 */
#include "CharacterFade.h"

#include <algorithm>

namespace Kestrin
{
namespace
{
constexpr double fadeSeconds = 0.008;
} // namespace

void CharacterFade::prepare (double sampleRate) noexcept
{
    // At 48 kHz this is 384 samples; never below one, so the step stays finite.
    length = std::max (fadeSeconds * sampleRate, 1.0);
    reset();
}

void CharacterFade::reset() noexcept
{
    outgoing.fill (0.0f);
    outgoing[(size_t) type] = 1.0f;
    // Past the length, so isFading is false.
    elapsedBefore = (long long) length + 1;
    blockLength = 0;
}

void CharacterFade::setType (SaturationType newType) noexcept
{
    if (newType == type || (size_t) newType >= outgoing.size())
        return;

    // What is heard now becomes what fades out.
    const float p = getProgress();

    for (size_t t = 0; t < outgoing.size(); ++t)
        outgoing[t] = (1.0f - p) * outgoing[t] + (t == (size_t) type ? p : 0.0f);

    type = newType;
    elapsedBefore = 0;
    blockLength = 0;
}

void CharacterFade::advance (int numSamples) noexcept
{
    elapsedBefore = std::min (elapsedBefore + blockLength, (long long) length + 1);
    blockLength = numSamples;
}
} // namespace Kestrin
