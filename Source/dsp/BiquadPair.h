#pragma once

#include "Easing.h"
#include "FloatLanes.h"

#include <algorithm>
#include <array>

namespace Kestrin
{

// The coefficients of one second-order section: designed at once, or gliding from one design
// to another. Designed and used in double precision: in single precision the poles of a 5 or
// 20 Hz corner land on or outside the unit circle at high sample rates.
class BiquadDesign
{
public:
    // The coefficients, already divided by a0, with c1 = b1 - a1 b0 and c2 = b2 - a2 b0 for
    // the substituted update of BiquadPair; pass-through until designed.
    struct Section
    {
        double b0 = 1.0, c1 = 0.0, c2 = 0.0, a1 = 0.0, a2 = 0.0;

        double process (double input, double& lv1, double& lv2) const noexcept
        {
            const double output = (b0 * input) + lv1;
            const double previous = lv1;
            lv1 = ((c1 * input) + lv2) - (a1 * previous);
            lv2 = (c2 * input) - (a2 * previous);
            return output;
        }
    };

    // b0, b1, b2, a1 and a2, divided by a0.
    using Design = std::array<double, 5>;

    // Takes a design in the framework's array layout (b0, b1, b2, a0, a1, a2) at once, ending
    // any glide.
    void design (const std::array<double, 6>& values) noexcept
    {
        designed = normalise (values);
        section = sectionOf (designed);
        glideLength = 0;
    }

    // Moves to a design over `numSamples` samples along the eased course, each sample's
    // coefficients a blend of the two designs (as stable as both), from wherever a glide in
    // progress has got to. A filter whose coefficients jump carries a state made for the old ones
    // into the new: a high cut moved from 20 to 12 kHz at once clicked at -5 dBFS on a bass note.
    void glideTo (const std::array<double, 6>& values, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return design (values);

        glideFrom = blendAt (0);
        designed = normalise (values);
        glideLength = numSamples;
        glided = 0;
    }

    void finishGlide() noexcept
    {
        section = sectionOf (designed);
        glideLength = 0;
    }

    bool isGliding() const noexcept { return glideLength > 0; }
    // The coefficients for the i-th sample of the next block.
    Section sectionAt (int i) const noexcept { return isGliding() ? sectionOf (blendAt (i + 1)) : section; }
    // After a block of numSamples that took its coefficients from sectionAt.
    void advanceGlide (int numSamples) noexcept
    {
        if (isGliding() && (glided += numSamples) >= glideLength)
            finishGlide();
    }

    const Section& getSection() const noexcept { return section; }

private:
    static Design normalise (const std::array<double, 6>& values) noexcept
    {
        const double a0Inverse = 1.0 / values[3];
        return { values[0] * a0Inverse, values[1] * a0Inverse, values[2] * a0Inverse, values[4] * a0Inverse,
                 values[5] * a0Inverse };
    }

    static Section sectionOf (const Design& d) noexcept { return { d[0], d[1] - d[3] * d[0], d[2] - d[4] * d[0], d[3], d[4] }; }

    // The glide's design after `step` of its samples from where it stands.
    Design blendAt (int step) const noexcept
    {
        if (! isGliding())
            return designed;

        const double t = easeInAndOut (std::min (1.0, (double) (glided + step) / (double) glideLength));
        Design d;

        for (size_t k = 0; k < d.size(); ++k)
            d[k] = glideFrom[k] + t * (designed[k] - glideFrom[k]);

        return d;
    }

    Section section;
    Design designed { 1.0, 0.0, 0.0, 0.0, 0.0 }, glideFrom {};
    int glideLength = 0, glided = 0;
};

// A left/right pair of second-order filters on one set of coefficients, with the framework's
// IIR filter's state (transposed direct form II), but designed and run in double precision
// (see BiquadDesign; in single precision the state's rounding leaves tones of its own too). The
// signal stays float between filters. Keeping both channels' state side by side lets the engine
// run the two channels, and filters in series, in one loop.
//
// The state update is written with the output substituted into it, so that each state
// depends on the last through one multiply and one subtraction: the filters are bound by
// that chain, not by arithmetic, and this halves it. Same states, same response; the
// rounding differs from the textbook order only in the last bits of a double.
class BiquadPair
{
public:
    using Section = BiquadDesign::Section;

    // Writing in place keeps both channels' states and allocates nothing.
    void design (const std::array<double, 6>& values) noexcept { coefficients.design (values); }
    void glideTo (const std::array<double, 6>& values, int numSamples) noexcept { coefficients.glideTo (values, numSamples); }
    void finishGlide() noexcept { coefficients.finishGlide(); }
    bool isGliding() const noexcept { return coefficients.isGliding(); }
    Section sectionAt (int i) const noexcept { return coefficients.sectionAt (i); }
    void advanceGlide (int numSamples) noexcept { coefficients.advanceGlide (numSamples); }
    const Section& getSection() const noexcept { return coefficients.getSection(); }

    void reset() noexcept
    {
        for (auto& s : state)
            s = {};
    }

    float processSample (int channel, float input) noexcept
    {
        auto& s = state[channel];
        return (float) coefficients.getSection().process (input, s.lv1, s.lv2);
    }

    struct ChannelState
    {
        double lv1 = 0.0, lv2 = 0.0;
    };

    ChannelState state[2];

private:
    BiquadDesign coefficients;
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
        setSections (first.getSection(), second != nullptr ? second->getSection() : BiquadPair::Section {});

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

    void setSections (const BiquadPair::Section& a, const BiquadPair::Section& b) noexcept
    {
        b0 = Double4 { a.b0, a.b0, b.b0, b.b0 };
        c1 = Double4 { a.c1, a.c1, b.c1, b.c1 };
        c2 = Double4 { a.c2, a.c2, b.c2, b.c2 };
        a1 = Double4 { a.a1, a.a1, b.a1, b.a1 };
        a2 = Double4 { a.a2, a.a2, b.a2, b.a2 };
    }

    Float4 process (Float4 input) noexcept
    {
        return __builtin_convertvector(process (__builtin_convertvector(input, Double4)), Float4);
    }

    // For filters in series: the signal stays in double between them.
    Double4 process (Double4 x) noexcept
    {
        const Double4 output = (b0 * x) + lv1;
        const Double4 previous = lv1;
        lv1 = ((c1 * x) + lv2) - (a1 * previous);
        lv2 = (c2 * x) - (a2 * previous);
        return output;
    }

    // A step that only some lanes take: those where `hold` is set (all ones) keep their state.
    using Mask = long long __attribute__ ((vector_size (32)));

    Double4 processHolding (Double4 x, Mask hold) noexcept
    {
        const Double4 kept1 = lv1, kept2 = lv2;
        const Double4 output = process (x);
        lv1 = hold != 0 ? kept1 : lv1;
        lv2 = hold != 0 ? kept2 : lv2;
        return output;
    }

    BiquadLanes (const BiquadLanes&) = delete;
    BiquadLanes& operator= (const BiquadLanes&) = delete;

private:
    BiquadPair& first;
    BiquadPair* second;
    const int numChannels;
    Double4 b0, c1, c2, a1, a2;
    Double4 lv1 {}, lv2 {};
};

// How many frames the second of two pairs in series runs behind the first (runInSeries).
inline constexpr int seriesLag = 4;

// Two left/right pairs in series over a block, as the lanes of one vector with the second a
// few frames behind the first: [first left, first right, second left, second right]. Every
// lane computes exactly what the pairs compute one after the other, in half the instructions.
// `input (i)` gives frame i in lanes 0 and 1; `between (firstOutput, firstInput, i)` what the
// second pair takes of the first's output (and input) at frame i, in lanes 0 and 1;
// `output (secondOutput, i)` is handed the second's output at frame i in lanes 0 and 1, in
// order. Frame i's `between` comes before its `output`, with at most the `between` of the
// `seriesLag` frames after it in between.
//
// The lag keeps the vector's chain short: one frame behind, each step would wait for the first
// pair's output of the step before (through `between`), several times one filter's own chain.
template <bool Gliding, typename Input, typename Between, typename Output>
[[gnu::always_inline]] inline void runInSeriesWith (BiquadPair& first, BiquadPair& second, int numChannels, int numSamples,
                                                    Input&& input, Between&& between, Output&& output) noexcept
{
    constexpr int lag = seriesLag;
    BiquadLanes lanes (first, &second, numChannels);
    Double4 carried[lag]; // what the second pair takes, by frame modulo the lag
    const int lead = std::min (lag, numSamples);
    const auto secondHalf = [] (Double4 y) { return __builtin_shufflevector (y, y, 2, 3, 2, 3); };

    // While either glides, each step takes the coefficients of the frames it works on (the
    // first pair's and, `lag` frames earlier, the second's).
    const auto coefficientsFor = [&] (int firstFrame, int secondFrame)
    {
        if constexpr (Gliding)
            lanes.setSections (first.sectionAt (std::max (firstFrame, 0)), second.sectionAt (std::max (secondFrame, 0)));
    };

    // The first frames through the first pair alone, the last through the second alone.
    for (int i = 0; i < lead; ++i)
    {
        const Double4 x = input (i);
        coefficientsFor (i, 0);
        carried[i] = between (lanes.processHolding (x, BiquadLanes::Mask { 0, 0, -1, -1 }), x, i);
    }

    for (int i = lag; i < numSamples; ++i)
    {
        const Double4 x = input (i);
        coefficientsFor (i, i - lag);
        const Double4 y = lanes.process (__builtin_shufflevector (x, carried[i % lag], 0, 1, 4, 5));
        output (secondHalf (y), i - lag);
        carried[i % lag] = between (y, x, i);
    }

    for (int i = numSamples - lead; i < numSamples; ++i)
    {
        const Double4 x = carried[i % lag];
        coefficientsFor (numSamples - 1, i);
        output (secondHalf (lanes.processHolding (__builtin_shufflevector (x, x, 0, 1, 0, 1),
                                                  BiquadLanes::Mask { -1, -1, 0, 0 })),
                i);
    }
}

template <typename Input, typename Between, typename Output>
[[gnu::always_inline]] inline void runInSeries (BiquadPair& first, BiquadPair& second, int numChannels, int numSamples,
                                                Input&& input, Between&& between, Output&& output) noexcept
{
    // The coefficients the lanes hold are only ever read from the pairs: nothing to write back.
    if (first.isGliding() || second.isGliding())
        runInSeriesWith<true> (first, second, numChannels, numSamples, input, between, output);
    else
        runInSeriesWith<false> (first, second, numChannels, numSamples, input, between, output);

    first.advanceGlide (numSamples);
    second.advanceGlide (numSamples);
}

// Two pairs straight in series: the second takes the first's output as it is.
template <typename Input, typename Output>
[[gnu::always_inline]] inline void runInSeries (BiquadPair& first, BiquadPair& second, int numChannels, int numSamples,
                                                Input&& input, Output&& output) noexcept
{
    runInSeries (
        first, second, numChannels, numSamples, input, [] (Double4 firstOutput, Double4, int) { return firstOutput; }, output);
}
} // namespace Kestrin
