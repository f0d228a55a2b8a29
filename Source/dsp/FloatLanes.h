#pragma once

#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace Kestrin
{
// Four floats in one SSE register. Each lane gets exactly the arithmetic a lone float
// would get (the engine is built without fused multiply-add), so running independent
// filters side by side in lanes changes no result, only how many run per instruction.
using Float4 = float __attribute__ ((vector_size (16)));

// Four doubles: the filters' state and arithmetic, lane for lane beside a Float4.
using Double4 = double __attribute__ ((vector_size (32)));

// The sample loops are built for AVX-512, for AVX2 and for the baseline, and the loader picks
// the one the processor runs. Files that use this are built without fused multiply-add, so
// all give the same results to the bit.
// (Not under the sanitizers, whose runtimes are not ready when the loader picks a clone.)
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__) \
    && ! defined(__SANITIZE_THREAD__)
 #define KESTRIN_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define KESTRIN_VECTOR_CLONES
#endif

namespace FloatLanes
{
// One frame's left and right in lanes 0 and 1 (a mono block passes its one channel as both),
// and back for the channels in use.
inline Float4 loadFrame (const float* left, const float* right, int i) noexcept
{
    return Float4 { left[i], right[i], 0.0f, 0.0f };
}

inline void storeFrame (Float4 frame, float* const* channels, int numChannels, int i) noexcept
{
    channels[0][i] = frame[0];

    if (numChannels > 1)
        channels[1][i] = frame[1];
}

// The two channels' recursive state in lanes 0 and 1, and back for the channels in use.
inline Float4 loadState (const float (&state)[2]) noexcept
{
    return Float4 { state[0], state[1], 0.0f, 0.0f };
}

inline void storeState (Float4 lanes, float (&state)[2], int numChannels) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        state[ch] = lanes[ch];
}

// Two adjacent floats into lanes 0 and 1 (low) or 2 and 3 (high), and back; straight
// between memory and register halves (a copy through the stack would stall each load).
inline Float4 loadPairs (const float* low, const float* high) noexcept
{
#if defined(__SSE2__)
    const __m128 lower = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (low));
    return (Float4) _mm_loadh_pi (lower, reinterpret_cast<const __m64*> (high));
#else
    return Float4 { low[0], low[1], high[0], high[1] };
#endif
}

inline void storePairs (Float4 v, float* low, float* high) noexcept
{
#if defined(__SSE2__)
    _mm_storel_pi (reinterpret_cast<__m64*> (low), (__m128) v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (high), (__m128) v);
#else
    low[0] = v[0];
    low[1] = v[1];
    high[0] = v[2];
    high[1] = v[3];
#endif
}
} // namespace FloatLanes
} // namespace Kestrin
