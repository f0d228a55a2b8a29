#pragma once

#include "FloatLanes.h"

#include <algorithm>

// The half-band oversampler's allpass paths as the lanes of one vector: [left direct, left
// delayed, right direct, right delayed].
namespace Kestrin::HalfBandLanes
{
// One first-order allpass section of a polyphase path (out = a in + s; s = in - a out), in
// every lane, with out substituted into the state's update: each state then depends on the
// last through one multiply and one subtraction, which is what bounds these loops.
template <typename Lanes>
inline Lanes allpass (Lanes alpha, Lanes oneMinusAlphaSquared, Lanes input, Lanes& state) noexcept
{
    const Lanes output = alpha * input + state;
    state = oneMinusAlphaSquared * input - alpha * state;
    return output;
}

using Float8 = float __attribute__ ((vector_size (32)));
using Mask8 = int __attribute__ ((vector_size (32)));

inline Float8 join (Float4 low, Float4 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
inline Float4 lowHalf (Float8 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}
inline Float4 highHalf (Float8 v) noexcept
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// Stage s of the direct path shares a vector with stage s of the delayed one; the direct
// path's extra stages leave the delayed lanes as they were. A mono call runs the right lanes
// on a copy of the left and keeps nothing of them.
template <int Direct, int Total>
struct Path
{
    static constexpr int directStages = Direct;
    static constexpr int delayedStages = Total - Direct;
    static_assert (Direct >= delayedStages);

    Path (const float* alpha, const float (&pathState)[2][8]) noexcept
    {
        for (int s = 0; s < Direct; ++s)
        {
            const bool shared = s < delayedStages;
            const float delayedAlpha = shared ? alpha[Direct + s] : 0.0f;
            coefficients[s] = Float4 { alpha[s], delayedAlpha, alpha[s], delayedAlpha };
            complements[s] = 1.0f - coefficients[s] * coefficients[s];

            for (int ch = 0; ch < 2; ++ch)
            {
                state[s][2 * ch] = pathState[ch][s];
                state[s][2 * ch + 1] = shared ? pathState[ch][Direct + s] : 0.0f;
            }
        }
    }

    void writeBack (float (&pathState)[2][8], int numChannels) const noexcept
    {
        for (int s = 0; s < Direct; ++s)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                pathState[ch][s] = state[s][2 * ch];

                if (s < delayedStages)
                    pathState[ch][Direct + s] = state[s][2 * ch + 1];
            }
        }
    }

    Float4 process (Float4 v) noexcept
    {
        for (int s = 0; s < delayedStages; ++s)
            v = allpass (coefficients[s], complements[s], v, state[s]);

        for (int s = delayedStages; s < Direct; ++s)
            v = __builtin_shufflevector (allpass (coefficients[s], complements[s], v, state[s]), v, 0, 5, 2, 7);

        return v;
    }

    Float4 coefficients[(size_t) Direct], complements[(size_t) Direct];
    Float4 state[(size_t) Direct];
};

// Each input sample enters both up paths: lanes [direct, delayed] are the even and odd
// samples at the high rate.
template <typename UpPath>
inline Float4 upsample (UpPath& path, float left, float right) noexcept
{
    return path.process (Float4 { left, left, right, right });
}

// Even samples through the direct down path, odd ones through the delayed path, which
// reaches the output one sample later; lanes 0 and 2 of the result are left and right.
template <typename DownPath>
inline Float4 downsample (DownPath& path, Float4 evenAndOdd, Float4& previous) noexcept
{
    const Float4 v = path.process (evenAndOdd);
    const Float4 sum = (__builtin_shufflevector (previous, previous, 1, 0, 3, 2) + v) * 0.5f;
    previous = v;
    return sum;
}

// A round trip's two paths as the halves of one wider vector, the way down taking frames the
// way up has already passed: lanes 0 to 3 are the up path's and 4 to 7 the down path's, each
// laid out as Path lays them. Every lane computes exactly what the two paths compute one
// after the other.
template <typename UpPath, typename DownPath>
struct RoundTrip
{
    static constexpr int stages = std::max (UpPath::directStages, DownPath::directStages);

    RoundTrip (const UpPath& up, const DownPath& down) noexcept
    {
        for (int s = 0; s < stages; ++s)
        {
            const bool inUp = s < UpPath::directStages, inDown = s < DownPath::directStages;
            coefficients[s] = join (inUp ? up.coefficients[s] : Float4 {}, inDown ? down.coefficients[s] : Float4 {});
            complements[s] = join (inUp ? up.complements[s] : Float4 {}, inDown ? down.complements[s] : Float4 {});
            state[s] = join (inUp ? up.state[s] : Float4 {}, inDown ? down.state[s] : Float4 {});

            // The lanes a stage changes: all four of a stage both paths share, the direct
            // lanes (0 and 2) of a direct path's extra stage, none beyond a path's stages.
            for (int lane = 0; lane < 8; ++lane)
            {
                const bool onTheWayDown = lane >= 4, direct = lane % 2 == 0;
                const int shared = onTheWayDown ? DownPath::delayedStages : UpPath::delayedStages;
                const int all = onTheWayDown ? DownPath::directStages : UpPath::directStages;
                changes[s][lane] = s < shared || (direct && s < all) ? -1 : 0;
            }
        }
    }

    void writeBack (UpPath& up, DownPath& down) const noexcept
    {
        for (int s = 0; s < stages; ++s)
        {
            if (s < UpPath::directStages)
                up.state[s] = __builtin_shufflevector (state[s], state[s], 0, 1, 2, 3);

            if (s < DownPath::directStages)
                down.state[s] = __builtin_shufflevector (state[s], state[s], 4, 5, 6, 7);
        }
    }

    // One step of both: `upInput` as Path takes it ([left, left, right, right] for upsampling),
    // `downInput` the up path's output at an earlier frame. Returns both outputs, up then down.
    Float8 process (Float4 upInput, Float4 downInput) noexcept
    {
        Float8 v = join (upInput, downInput);

        for (int s = 0; s < stages; ++s)
        {
            const Float8 output = coefficients[s] * v + state[s];
            state[s] = complements[s] * v - coefficients[s] * state[s];
            v = changes[s] != 0 ? output : v;
        }

        return v;
    }

    // A step that only one path takes (the first frame's way up, the last frame's way down):
    // the other keeps its state.
    Float8 processHolding (Float4 upInput, Float4 downInput, bool holdUp) noexcept
    {
        Float8 kept[(size_t) stages];

        for (int s = 0; s < stages; ++s)
            kept[s] = state[s];

        const Float8 v = process (upInput, downInput);
        const Mask8 hold = holdUp ? Mask8 { -1, -1, -1, -1, 0, 0, 0, 0 } : Mask8 { 0, 0, 0, 0, -1, -1, -1, -1 };

        for (int s = 0; s < stages; ++s)
            state[s] = hold != 0 ? kept[s] : state[s];

        return v;
    }

    static Float4 upHalf (Float8 v) noexcept { return lowHalf (v); }
    static Float4 downHalf (Float8 v) noexcept { return highHalf (v); }

    Float8 coefficients[(size_t) stages], complements[(size_t) stages], state[(size_t) stages];
    Mask8 changes[(size_t) stages];
};

// Two signals' paths of one design side by side in a wider vector, each with its own state:
// lanes 0 to 3 the first's, 4 to 7 the second's, each laid out as Path lays them. Every lane
// computes exactly what its path computes alone, in half the instructions of the two.
template <typename OnePath>
struct PathPair
{
    static constexpr int direct = OnePath::directStages, delayed = OnePath::delayedStages;

    PathPair (const OnePath& first, const OnePath& second) noexcept
    {
        for (int s = 0; s < direct; ++s)
        {
            coefficients[s] = join (first.coefficients[s], second.coefficients[s]);
            complements[s] = join (first.complements[s], second.complements[s]);
            state[s] = join (first.state[s], second.state[s]);
        }
    }

    void writeBack (OnePath& first, OnePath& second) const noexcept
    {
        for (int s = 0; s < direct; ++s)
        {
            first.state[s] = lowHalf (state[s]);
            second.state[s] = highHalf (state[s]);
        }
    }

    Float8 process (Float8 v) noexcept
    {
        for (int s = 0; s < delayed; ++s)
            v = allpass (coefficients[s], complements[s], v, state[s]);

        for (int s = delayed; s < direct; ++s)
            v = __builtin_shufflevector (allpass (coefficients[s], complements[s], v, state[s]), v, 0, 9, 2, 11, 4, 13, 6, 15);

        return v;
    }

    Float8 coefficients[(size_t) direct], complements[(size_t) direct], state[(size_t) direct];
};
} // namespace Kestrin::HalfBandLanes
