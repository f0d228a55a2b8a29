#pragma once

#include "FloatLanes.h"

// The half-band oversampler's allpass paths as the lanes of one vector: [left direct, left
// delayed, right direct, right delayed].
namespace Kestrin::HalfBandLanes
{
// One first-order allpass section of a polyphase path (out = a in + s; s = in - a out), in
// every lane, with out substituted into the state's update: each state then depends on the
// last through one multiply and one subtraction, which is what bounds these loops.
inline Float4 allpass (Float4 alpha, Float4 oneMinusAlphaSquared, Float4 input, Float4& state) noexcept
{
    const Float4 output = alpha * input + state;
    state = oneMinusAlphaSquared * input - alpha * state;
    return output;
}

// Stage s of the direct path shares a vector with stage s of the delayed one; the direct
// path's extra stages leave the delayed lanes as they were. A mono call runs the right lanes
// on a copy of the left and keeps nothing of them.
template <int Direct, int Total>
struct Path
{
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
} // namespace Kestrin::HalfBandLanes
