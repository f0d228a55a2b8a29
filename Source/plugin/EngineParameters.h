#pragma once

#include "ParameterTable.h"
#include "dsp/KestrinEngine.h"

namespace Kestrin
{
// Hands every parameter's plain value to the engine's setter, in the table's units: the one
// mapping from parameters to sound, for every wrapper and tool. Bypass included: a wrapper that
// must force it sets that value first. Allocates nothing and takes no lock (audio thread).
void applyToEngine (const ParameterValues& values, KestrinEngine& engine) noexcept;

// The quality a setting plays live, and the one it plays while rendering offline (the render
// quality, or the live one where that says "As Quality").
Quality liveQualityOf (const ParameterValues& values) noexcept;
Quality renderedQualityOf (const ParameterValues& values) noexcept;
} // namespace Kestrin
