#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cstdint>

// What keeps bad numbers out of the engine and runaways out of the host: one pass each, which
// also gives the meters their peaks.
namespace Kestrin::SampleGuards
{
// No legitimate signal comes near this (+100 dBFS); output beyond it means the state has run away.
constexpr float runawayLevel = 1.0e5f;

// The magnitude's bit pattern: ordered as the magnitudes are, NaN and infinity above every
// finite value, and cheap to reduce across a block.
inline std::uint32_t magnitudeBits (float x) noexcept
{
    return FastMath::Detail::toBits (x) & 0x7fffffffu;
}

constexpr std::uint32_t infinityBits = 0x7f800000u;

// Replaces NaN and infinity with silence, leaving finite samples bit for bit, and returns
// the peak magnitude of what is left.
inline float silenceNonFinite (float* samples, int numSamples) noexcept
{
    std::uint32_t peak = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto magnitude = magnitudeBits (samples[i]);
        const bool finite = magnitude < infinityBits;
        samples[i] = finite ? samples[i] : 0.0f;
        peak = std::max (peak, finite ? magnitude : 0u);
    }

    return FastMath::Detail::fromBits (peak);
}

// The peak magnitude, or a negative value if a sample is non-finite or a runaway.
inline float healthyPeak (const float* samples, int numSamples) noexcept
{
    const auto limit = magnitudeBits (runawayLevel);
    std::uint32_t peak = 0;

    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, magnitudeBits (samples[i]));

    return peak < limit ? FastMath::Detail::fromBits (peak) : -1.0f;
}
} // namespace Kestrin::SampleGuards
