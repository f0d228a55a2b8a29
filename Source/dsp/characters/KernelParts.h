#pragma once

#include "../ChoiceName.h"
#include "../FloatLanes.h"
#include "CurveMath.h"

#include <cstddef>

// What every character's kernel is given and shares. A kernel is one character whole: its
// curve and the constants the drive sets, its memory, and the loops that run it at each
// quality: sample by sample (Standard, `block`), averaged over the step between two samples
// (High and Best, `averaged`) and with a moving drive (`ramp`, constants per top-rate sample).
namespace Kestrin
{
// The rate ratio to Standard at Best: what remembers keeps a state per phase of it.
inline constexpr int maxPhases = 16;

struct KernelSetup
{
    double sampleRate = 44100.0;
    int phases = 1; // 1 at Standard, 2 at High, 4 at Best
};

// Working rows a kernel may use, two channels each, as long as the path's blocks at the top
// rate plus one: `values` (the averaging qualities' curve values), `points` (the tube's drive
// points); and `ramp`, as long as a moving drive's stretch plus one (the tube's bias, the
// transistor's compressed values).
struct KernelScratch
{
    float* values[2] {};
    float* points[2] {};
    float* ramp[2] {};
};

// A moving drive's constants, one row per constant the drive changes, one value per top-rate
// sample, taken by value into a loop so that the rows' addresses stay in registers.
template <std::size_t count>
struct RampRows
{
    const float* row[count];

    explicit RampRows (const float* const* rows) noexcept
    {
        for (std::size_t r = 0; r < count; ++r)
            row[r] = rows[r];
    }

    const float* operator[] (std::size_t r) const noexcept { return row[r]; }
};

// What a character without memory shares: nothing to prepare, reset or hand over, and one
// sample is its curve, scaled.
template <typename Curve>
struct MemorylessKernel
{
    void prepare (const KernelSetup&) noexcept {}
    void reset() noexcept {}
    void takeMemoryOf (const MemorylessKernel&) noexcept {}

    float sample (float x, float shapedDrive, int) const noexcept
    {
        const Curve curve (shapedDrive);
        return curve (x) * curve.scale;
    }
};

namespace KernelLoops
{
// A memoryless curve's values at every input, the sample before the block included.
template <typename Curve>
[[gnu::always_inline]] inline void shapeRaw (const Curve& curve, const float* const* inputs, float* const* values,
                                             int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i <= numSamples; ++i)
            values[ch][i] = curve (inputs[ch][i]);
}

// The mean of each pair of neighbouring values, times the output scale.
[[gnu::always_inline]] inline void averagePairs (const float* const* values, float* const* out, int numChannels, int numSamples,
                                                 float scale) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            out[ch][i] = 0.5f * (values[ch][i] + values[ch][i + 1]) * scale;
}

// The mean of each pair of neighbouring values plus the corner's correction between the
// neighbouring points `at` (scaled by `gain`), times the output scale. One channel at a time,
// on unaliased arrays and a copy of the corner, so that it vectorises at full width.
template <typename Corner>
[[gnu::always_inline]] inline void averagePairsAtCorner (const Corner corner, const float* __restrict values,
                                                         const float* __restrict at, float gain, float* __restrict out,
                                                         int numSamples, float scale) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = (0.5f * (values[i] + values[i + 1]) + corner.correction (gain * at[i], gain * at[i + 1])) * scale;
}
} // namespace KernelLoops
} // namespace Kestrin
