#pragma once

#include "ParameterTable.h"
#include "dsp/KestrinEngine.h"

namespace Kestrin
{
// Hands every parameter's plain value to the engine's setter, in the table's units: the one
// mapping from parameters to sound, for every wrapper and tool. Bypass included: a wrapper that
// must force it sets that value first. Allocates nothing and takes no lock (audio thread).
void applyToEngine (const ParameterValues& values, KestrinEngine& engine) noexcept;
} // namespace Kestrin
