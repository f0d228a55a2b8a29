#pragma once

// A control's values over a block: read from an array while its smoother moves, one value for
// the whole block while it rests. Loops take either, so the resting case costs no array.
namespace Kestrin
{
struct PerSample
{
    const float* values;
    float operator[] (int i) const noexcept { return values[i]; }
};

struct Constant
{
    float value;
    float operator[] (int) const noexcept { return value; }
};
} // namespace Kestrin
