#pragma once

#include "FastMath.h"

namespace Kestrin::Curves
{
// The warmth stage's shaped copy: a driven tanh of the signal, a saturated low band, and
// the part of the 800 Hz band that tanh takes away (small for small signals).
[[gnu::always_inline]] inline float warmth (float x, float lowBand, float midBand, float blend, float drive) noexcept
{
    return 0.75f * FastMath::tanh (drive * x) + 0.2f * FastMath::tanh ((1.0f + 3.0f * blend) * lowBand)
           + 0.35f * blend * (midBand - FastMath::tanh (midBand));
}
} // namespace Kestrin::Curves
