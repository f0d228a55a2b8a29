#pragma once

#include "FloatLanes.h"

#include <juce_dsp/juce_dsp.h>

// A left/right pair of second-order filters sharing one of the framework's coefficient
// sets, computed exactly as the framework's IIR filter computes it (transposed direct
// form II). Keeping both channels' state side by side lets the engine run the two
// channels, and filters in series, in one loop, where the framework would run one
// dependent chain at a time.
class BiquadPair
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // A snapshot of the five normalised coefficients, taken once per block.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

        float process (float input, float& lv1, float& lv2) const noexcept
        {
            const float output = (input * b0) + lv1;
            lv1 = (input * b1) - (output * a1) + lv2;
            lv2 = (input * b2) - (output * a2);
            return output;
        }
    };

    // Both channels share the set, so retuning it in place retunes both.
    void setCoefficients (Coefficients::Ptr newSet) noexcept { coefficients = std::move (newSet); }
    const Coefficients::Ptr& getCoefficients() const noexcept { return coefficients; }

    // Pass-through until a set is given.
    Section section() const noexcept
    {
        if (coefficients == nullptr || coefficients->getFilterOrder() != 2)
            return {};

        const auto* c = coefficients->getRawCoefficients();
        return { c[0], c[1], c[2], c[3], c[4] };
    }

    void reset() noexcept
    {
        for (auto& s : state)
            s = {};
    }

    float processSample (int channel, float input) noexcept
    {
        auto& s = state[channel];
        return section().process (input, s.lv1, s.lv2);
    }

    struct ChannelState
    {
        float lv1 = 0.0f, lv2 = 0.0f;
    };

    ChannelState state[2];

private:
    Coefficients::Ptr coefficients;
};

// The left and right filters of one or two pairs as the four lanes of a vector: [first left,
// first right, second left, second right]. Each lane computes exactly what Section::process
// computes. Lanes of channels beyond numChannels, and of a missing second pair, run on
// copies and are never written back.
class BiquadLanes
{
public:
    BiquadLanes (BiquadPair& firstPair, BiquadPair* secondPair, int numChannelsToKeep) noexcept
        : first (firstPair), second (secondPair), numChannels (numChannelsToKeep)
    {
        const BiquadPair::Section a = first.section(), b = second != nullptr ? second->section() : BiquadPair::Section {};
        b0 = Float4 { a.b0, a.b0, b.b0, b.b0 };
        b1 = Float4 { a.b1, a.b1, b.b1, b.b1 };
        b2 = Float4 { a.b2, a.b2, b.b2, b.b2 };
        a1 = Float4 { a.a1, a.a1, b.a1, b.a1 };
        a2 = Float4 { a.a2, a.a2, b.a2, b.a2 };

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
        const Float4 output = (input * b0) + lv1;
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
        return output;
    }

    BiquadLanes (const BiquadLanes&) = delete;
    BiquadLanes& operator= (const BiquadLanes&) = delete;

private:
    BiquadPair& first;
    BiquadPair* second;
    const int numChannels;
    Float4 b0, b1, b2, a1, a2;
    Float4 lv1 {}, lv2 {};
};
