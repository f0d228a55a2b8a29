#pragma once

#include "SaturationType.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kestrin
{
// How the drive control (0 to 1) reaches the curves.
namespace Drive
{
// Below this the curves are not evaluated at all: the signal passes as the dry side passes it.
inline constexpr float restThreshold = 0.00001f;

// From this drive up each curve is exactly as designed; below it the curve's effect on the
// signal fades in in proportion to the drive, from none at 0, so that the first steps of the
// knob move the sound as little as the others. (At full effect right away, a curve's own gain
// and shape at the lowest drive would all arrive in the first step.)
inline constexpr float fullEffectFrom = 0.05f;

// The share of the curve's output in the result: the rest is the signal the curve was given.
inline float effect (float drive) noexcept
{
    return std::min (drive * (1.0f / fullEffectFrom), 1.0f);
}

// The curves take the drive shaped, so that the lower half of the knob is finer.
inline float shape (float drive) noexcept
{
    return std::pow (std::min (drive, 1.0f), 1.35f);
}
} // namespace Drive

// Every curve's constants at evenly spaced drives from 0 to 1, for a drive that moves: between
// two neighbouring drives the constants are interpolated (within a few millionths of their
// exact values), so that a ramp costs no power, exponential or tanh per sample. At rest the
// curves are built from the drive itself. Built once, shared by every engine.
class DriveTable
{
public:
    static const DriveTable& get();

    // Where a drive (0 to 1) falls: between entries `index` and `index + 1`, `fraction` of
    // the way.
    struct Point
    {
        int index;
        float fraction;
    };

    static Point locate (float drive) noexcept
    {
        const float position = std::clamp (drive, 0.0f, 1.0f) * (float) numSteps;
        const int index = std::min ((int) position, numSteps - 1);
        return { index, position - (float) index };
    }

    // A character's entries (numSteps + 1 of them), for loops that interpolate many at once.
    template <typename Kernel>
    const typename Kernel::Entry* entries() const noexcept
    {
        return std::get<CharacterKernels::indexOf<Kernel>()> (perCharacter).data();
    }

    static constexpr int numSteps = 2048;

private:
    DriveTable();

    template <typename... Kernels>
    using EntriesOf = std::tuple<std::vector<typename Kernels::Entry>...>;

    template <typename List>
    struct Storage;

    template <typename... Kernels>
    struct Storage<KernelList<Kernels...>>
    {
        using type = EntriesOf<Kernels...>;
    };

    Storage<CharacterKernels>::type perCharacter;
};
} // namespace Kestrin
