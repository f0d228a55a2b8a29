#pragma once

#include <array>
#include <cstddef>

// How carefully the saturation is computed, in the order of the "quality" choices. Every
// quality has the same character; the higher ones fold back less of what the curves create
// above the band, for more processing time.
enum class Quality
{
    Standard = 0,
    High = 1,
    Best = 2
};

namespace Kestrin::Qualities
{
constexpr int count = 3;
constexpr std::array<const char*, count> names { "Standard", "High", "Best" };

// Standard is the original path: 2x, the curves evaluated sample by sample. High and Best run
// at 4x and 8x, and average each curve over the step between two samples at the corners where
// it is not smooth (the Diode's jump, the Tube's two sides), so that those corners fold back
// like smooth ones; see SaturationCurves.h.
struct Design
{
    int numStages;        // of 2x oversampling
    bool averagesCurves;  // the curves' corners averaged between samples
};

constexpr std::array<Design, count> designs { { { 1, false }, { 2, true }, { 3, true } } };

constexpr const Design& designOf (Quality quality) noexcept { return designs[(std::size_t) quality]; }
constexpr int factorOf (Quality quality) noexcept { return 1 << designOf (quality).numStages; }

// Out-of-range values (a misbehaving host) count as Standard.
constexpr Quality fromIndex (int index) noexcept
{
    return index >= 0 && index < count ? static_cast<Quality> (index) : Quality::Standard;
}
} // namespace Kestrin::Qualities
