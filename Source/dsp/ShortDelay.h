#pragma once

namespace Kestrin
{
// A delay of a few samples, in place, for up to two channels: lines signals up by whole samples.
// It always keeps the last maxLength inputs, so that its length can change while signal passes.
class ShortDelay
{
public:
    static constexpr int maxLength = 8;

    void setLength (int samples) noexcept;
    int getLength() const noexcept { return length; }
    void reset() noexcept;
    void process (float* samples, int numSamples, int channel) noexcept;

private:
    int length = 0;
    float kept[2][maxLength] {}; // the last maxLength inputs, oldest first
};
} // namespace Kestrin
