#pragma once

#include "FloatLanes.h"

#include <array>

// A left/right pair of second-order filters on one set of coefficients, computed as the
// framework's IIR filter computes it (transposed direct form II), but designed and run in
// double precision: in single precision the poles of a 5 or 20 Hz corner land on or outside
// the unit circle at high sample rates, and the state's rounding leaves tones of its own.
// The signal stays float between filters. Keeping both channels' state side by side lets the
// engine run the two channels, and filters in series, in one loop.
class BiquadPair
{
public:
    // The five coefficients, already divided by a0; pass-through until designed.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        double process (double input, double& lv1, double& lv2) const noexcept
        {
            const double output = (b0 * input) + lv1;
            lv1 = (b1 * input) - (a1 * output) + lv2;
            lv2 = (b2 * input) - (a2 * output);
            return output;
        }
    };

    // Takes a design in the framework's array layout (b0, b1, b2, a0, a1, a2). Writing in place
    // keeps both channels' states and allocates nothing.
    void design (const std::array<double, 6>& values) noexcept
    {
        const double a0Inverse = 1.0 / values[3];
        section = { values[0] * a0Inverse, values[1] * a0Inverse, values[2] * a0Inverse, values[4] * a0Inverse,
                    values[5] * a0Inverse };
    }

    const Section& getSection() const noexcept { return section; }

    void reset() noexcept
    {
        for (auto& s : state)
            s = {};
    }

    float processSample (int channel, float input) noexcept
    {
        auto& s = state[channel];
        return (float) section.process (input, s.lv1, s.lv2);
    }

    struct ChannelState
    {
        double lv1 = 0.0, lv2 = 0.0;
    };

    ChannelState state[2];

private:
    Section section;
};

// The left and right filters of one or two pairs as the four lanes of a vector: [first left,
// first right, second left, second right]. Each lane computes exactly what
// BiquadPair::processSample computes. Lanes of channels beyond numChannels, and of a missing
// second pair, run on copies and are never written back.
class BiquadLanes
{
public:
    BiquadLanes (BiquadPair& firstPair, BiquadPair* secondPair, int numChannelsToKeep) noexcept
        : first (firstPair), second (secondPair), numChannels (numChannelsToKeep)
    {
        const BiquadPair::Section a = first.getSection(),
                                  b = second != nullptr ? second->getSection() : BiquadPair::Section {};
        b0 = Double4 { a.b0, a.b0, b.b0, b.b0 };
        b1 = Double4 { a.b1, a.b1, b.b1, b.b1 };
        b2 = Double4 { a.b2, a.b2, b.b2, b.b2 };
        a1 = Double4 { a.a1, a.a1, b.a1, b.a1 };
        a2 = Double4 { a.a2, a.a2, b.a2, b.a2 };

        for (int ch = 0; ch < 2; ++ch)
        {
            lv1[ch] = first.state[ch].lv1;
            lv2[ch] = first.state[ch].lv2;

            if (second != nullptr)
            {
                lv1[2 + ch] = second->state[ch].lv1;
                lv2[2 + ch] = second->state[ch].lv2;
            }
        }
    }

    ~BiquadLanes()
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            first.state[ch] = { lv1[ch], lv2[ch] };

            if (second != nullptr)
                second->state[ch] = { lv1[2 + ch], lv2[2 + ch] };
        }
    }

    Float4 process (Float4 input) noexcept
    {
        const Double4 x = __builtin_convertvector (input, Double4);
        const Double4 output = (b0 * x) + lv1;
        lv1 = (b1 * x) - (a1 * output) + lv2;
        lv2 = (b2 * x) - (a2 * output);
        return __builtin_convertvector (output, Float4);
    }

    BiquadLanes (const BiquadLanes&) = delete;
    BiquadLanes& operator= (const BiquadLanes&) = delete;

private:
    BiquadPair& first;
    BiquadPair* second;
    const int numChannels;
    Double4 b0, b1, b2, a1, a2;
    Double4 lv1 {}, lv2 {};
};
