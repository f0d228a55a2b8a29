#pragma once

namespace Kestrin
{
// A delay of a few samples, in place, for up to two channels, that keeps no more memory than
// that: lines signals up by whole samples.
class ShortDelay
{
public:
    static constexpr int maxLength = 8;

    // Clears what it holds.
    void setLength (int samples) noexcept;
    int getLength() const noexcept { return length; }
    void reset() noexcept;
    void process (float* samples, int numSamples, int channel) noexcept;

private:
    int length = 0;
    float kept[2][maxLength] {}; // the last `length` inputs, oldest first
};
} // namespace Kestrin
