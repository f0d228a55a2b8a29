#pragma once

#include "ChoiceName.h"

#include <algorithm>

// How carefully the saturation is worked out, in the order of the "quality" choices. Every
// quality has the same character; the higher ones fold back less of what the curves make above
// the band, for more processing time and a sample or two more latency.
enum class Quality
{
    Standard = 0,
    High = 1,
    Best = 2,
    Ultra = 3
};

// Every quality the engine has. The panel's and hosts' "quality" offers the first three, for
// playing; Ultra, four times Best's work, is for renders only (the render quality).
inline constexpr int numQualities = 4;
inline constexpr int numLiveQualities = 3;

inline constexpr std::array<ChoiceName, numQualities> qualityNames { {
    { "Standard", "STANDARD" },
    { "High", "HIGH" },
    { "Best", "BEST" },
    { "Ultra", "ULTRA" },
} };

static_assert (everyChoiceNamed (qualityNames), "every quality has a name and a caption");

inline constexpr const char* nameOf (Quality quality)
{
    return qualityNames[(std::size_t) quality].name;
}

namespace Kestrin::Qualities
{
// Standard is the original path: 2x, the curves evaluated sample by sample. High, Best and Ultra
// run at 4x, 8x and 32x, and average each curve over the step between two samples, exactly at the
// corners where it is not smooth (the Diode's jump, the Tube's two sides), so that those
// corners fold back like smooth ones; see SaturationPath and Curves::Corner.
//
// Each quality's filters delay the signal by their own amount: High comes 1.43 samples after
// Standard and Best 1.93 after it, at every rate and nearly flat across the band. A delay at the
// top rate lines the first two up with Best, to within 0.07 of a sample: every quality then has
// one latency, and a change of quality crossfades one signal, not two out of phase (at 18 kHz
// two samples' lag cancels).
struct Design
{
    int numStages;       // of 2x oversampling
    bool averagesCurves; // the curves averaged between samples
    int alignment;       // top-rate samples of delay that line the quality up with the last
    bool steepFirstStage = false; // the first 2x stage's steeper design (HalfBandDesigns::Steep)
};

// Ultra, for renders only, runs at 32x with a steeper first stage: its latency may exceed the
// others', and the engine then delays whichever plays to the larger (KestrinEngine).
inline constexpr std::array<Design, numQualities> designs { { { 1, false, 4 }, { 2, true, 2 }, { 3, true, 0 }, { 5, true, 0, true } } };

constexpr const Design& designOf (Quality quality) noexcept
{
    return designs[(std::size_t) quality];
}
constexpr int factorOf (Quality quality) noexcept
{
    return 1 << designOf (quality).numStages;
}

// The quality a "quality" choice's plain value names, clamped to the live ones; a value that
// is not a number (a misbehaving host) names the first.
inline Quality liveQualityOf (float plain) noexcept
{
    return plain >= 0.0f ? static_cast<Quality> (std::min ((int) std::min (plain, 100.0f), numLiveQualities - 1))
                         : Quality::Standard;
}
} // namespace Kestrin::Qualities

// The render quality: what plays while a host or a tool renders offline. Its first choice, "As
// Quality", is the quality as set (what sessions saved before it sound like); the others are
// the offline qualities.
namespace Kestrin::RenderQualities
{
inline constexpr std::array<Quality, 2> offline { Quality::Best, Quality::Ultra };
inline constexpr int numChoices = 1 + (int) offline.size();
inline constexpr int asQuality = 0, top = numChoices - 1;

inline constexpr std::array<ChoiceName, numChoices> names { {
    { "As Quality", "LIVE" },
    qualityNames[(std::size_t) offline[0]],
    qualityNames[(std::size_t) offline[1]],
} };

static_assert (everyChoiceNamed (names), "every render quality has a name and a caption");

// The quality a render plays at for a choice's plain value (clamped; not a number is "As
// Quality"), with `live` the quality as set.
inline Quality resolve (float choice, Quality live) noexcept
{
    const int index = choice >= 1.0f ? (int) std::min (choice, (float) top) : asQuality;
    return index == asQuality ? live : offline[(std::size_t) index - 1];
}
} // namespace Kestrin::RenderQualities
