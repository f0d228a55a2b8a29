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

// A smoothed control over one block, as the stage that smooths it hands it on: one value while
// it rests, one per sample while it moves, and the value at the sample before the block.
struct ControlBlock
{
    float before = 0.0f;
    const float* values = nullptr; // per sample while moving, else nullptr
    float resting = 0.0f;          // while at rest

    bool isMoving() const noexcept { return values != nullptr; }
    float operator[] (int i) const noexcept { return values != nullptr ? values[i] : resting; }
};
} // namespace Kestrin
