#include "AutoGain.h"

#include "AutoGainTable.h"
#include "Easing.h"

#include <array>
#include <iterator>

namespace Kestrin
{
namespace
{
constexpr double switchSeconds = 0.02;

static_assert (std::size (AutoGainTable::decibels) == (std::size_t) numSaturationTypes,
               "the Auto Gain table needs a row for every character: `make auto-gain` measures them");

using Table = std::array<std::array<std::array<float, AutoGainTable::numDrives>, AutoGainTable::numWarmths>, numSaturationTypes>;

// The table's decibels as linear gains, once: interpolating gains needs no exponential per sample.
const Table& linearGains()
{
    static const Table table = []
    {
        Table gains {};

        for (size_t t = 0; t < gains.size(); ++t)
            for (size_t w = 0; w < gains[t].size(); ++w)
                for (size_t d = 0; d < gains[t][w].size(); ++d)
                    gains[t][w][d] = juce::Decibels::decibelsToGain (AutoGainTable::decibels[t][w][d], -200.0f);

        return gains;
    }();

    return table;
}

// Where a value from 0 to 1 falls on a grid of `points` evenly spaced points.
struct GridPosition
{
    size_t index;
    float fraction;

    static GridPosition of (float value, int points) noexcept
    {
        const float position = juce::jlimit (0.0f, 1.0f, value) * (float) (points - 1);
        const int index = juce::jmin ((int) position, points - 2);
        return { (size_t) index, position - (float) index };
    }
};
} // namespace

void AutoGain::prepare (double sampleRate, int maxBlockSize)
{
    linearGains();
    onShare.reset (sampleRate, switchSeconds);
    gains.allocate ((size_t) juce::jmax (1, maxBlockSize), true);
}

float AutoGain::compensation (SaturationType type, float drive, float warmth) noexcept
{
    const auto t = (size_t) type;

    if (t >= (size_t) numSaturationTypes)
        return 1.0f;

    // Bilinear between the four grid points around the setting.
    const auto& gains = linearGains()[t];
    const auto d = GridPosition::of (drive, AutoGainTable::numDrives);
    const auto w = GridPosition::of (warmth, AutoGainTable::numWarmths);
    const auto along = [&] (size_t row)
    { return gains[row][d.index] + d.fraction * (gains[row][d.index + 1] - gains[row][d.index]); };
    const float low = along (w.index), high = along (w.index + 1);
    return low + w.fraction * (high - low);
}

ControlBlock AutoGain::process (int numSamples, const ControlBlock& drive, const ControlBlock& warmth,
                                const CharacterFade& character) noexcept
{
    const auto type = character.getType();
    const bool fading = character.isFading();

    // The gain of each character heard, in its share of the curves' output.
    const auto gainAt = [&] (float on, float d, float w, int i)
    {
        if (on <= 0.0f)
            return 1.0f;

        float g = compensation (type, d, w);

        if (fading)
        {
            const float p = character.progressAt (i);
            float outgoing = 0.0f;

            for (auto t : allSaturationTypes())
                if (const float share = character.outgoingShare (t); share > 0.0f)
                    outgoing += share * compensation (t, d, w);

            g = outgoing + p * (g - outgoing);
        }

        return 1.0f + on * (g - 1.0f);
    };

    if (! onShare.isSmoothing())
    {
        // Off, it is 1 however the drive and warmth move: the mix then need not go per sample.
        if (onShare.getCurrentValue() <= 0.0f)
            return { 1.0f, nullptr, 1.0f };

        if (! drive.isMoving() && ! warmth.isMoving() && ! fading)
            return { 1.0f, nullptr, gainAt (1.0f, drive.resting, warmth.resting, 0) };
    }

    // On a copy of the smoother, which stays in registers through the loop.
    auto share = onShare;
    float* out = gains.get();

    for (int i = 0; i < numSamples; ++i)
        out[i] = gainAt (easeInAndOut (share.getNextValue()), drive[i], warmth[i], i);

    onShare = share;

    return { 1.0f, gains.get(), gains[numSamples - 1] };
}
} // namespace Kestrin
