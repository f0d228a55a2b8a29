#include "StereoHalfBandOversampler.h"

#include "FloatLanes.h"

namespace
{
// The framework's settings for one 2x stage at maximum quality.
constexpr float transitionWidthUp = 0.10f * 0.5f;
constexpr float stopbandUp = -90.0f;
constexpr float transitionWidthDown = 0.12f * 0.5f;
constexpr float stopbandDown = -75.0f;

// That design has 4 + 3 allpass sections up and 3 + 3 down; the sample loops are unrolled
// for these counts (a test holds the result to the framework's own oversampler).
constexpr int upDirect = 4, upTotal = 7, downDirect = 3, downTotal = 6;

using Polynomial = juce::dsp::Polynomial<float>;

// The whole polyphase structure as one transfer function, to read its group delay at DC.
float latencyOf (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure)
{
    const Polynomial one ({ 1.0f });
    Polynomial numerator1 (one), denominator1 (one), numerator2 (one), denominator2 (one);

    auto multiply = [] (Polynomial& numerator, Polynomial& denominator, const juce::dsp::IIR::Coefficients<float>& section)
    {
        const auto* c = section.getRawCoefficients();

        if (section.getFilterOrder() == 1)
        {
            numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
            denominator = denominator.getProductWith (Polynomial ({ 1.0f, c[2] }));
        }
        else
        {
            numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
            denominator = denominator.getProductWith (Polynomial ({ 1.0f, c[3], c[4] }));
        }
    };

    for (auto* section : structure.directPath)
        multiply (numerator1, denominator1, *section);

    for (auto* section : structure.delayedPath)
        multiply (numerator2, denominator2, *section);

    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> combined;
    combined.coefficients.clear();
    const auto inversion = 1.0f / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        combined.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        combined.coefficients.add (denominator[i] * inversion);

    return (float) (-(combined.getPhaseForFrequency (0.0001, 1.0)) / (0.0001 * juce::MathConstants<double>::twoPi));
}

} // namespace

void StereoHalfBandOversampler::Path::design (float normalisedTransitionWidth, float stopbandAmplitudedB, float& latencyTotal)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        normalisedTransitionWidth, stopbandAmplitudedB);
    latencyTotal += latencyOf (structure);

    // The direct path's sections, then the delayed path's after its pure delay.
    numStages = 0;

    for (int i = 0; i < structure.directPath.size() && numStages < maxStages; ++i)
        coefficients[numStages++] = structure.directPath.getObjectPointer (i)->coefficients[0];

    directStages = numStages;

    for (int i = 1; i < structure.delayedPath.size() && numStages < maxStages; ++i)
        coefficients[numStages++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];
}

void StereoHalfBandOversampler::State::clear() noexcept
{
    for (auto* paths : { &up, &down })
        for (auto& channel : *paths)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    downDelay[0] = downDelay[1] = 0.0f;
}

void StereoHalfBandOversampler::State::snapToZero() noexcept
{
    for (auto* paths : { &up, &down })
        for (auto& channel : *paths)
            for (auto& value : channel)
                juce::dsp::util::snapToZero (value);
}

//==============================================================================
StereoHalfBandOversampler::StereoHalfBandOversampler()
{
    up.design (transitionWidthUp, stopbandUp, latency);
    down.design (transitionWidthDown, stopbandDown, latency);
    jassert (up.directStages == upDirect && up.numStages == upTotal);
    jassert (down.directStages == downDirect && down.numStages == downTotal);
}

void StereoHalfBandOversampler::initProcessing (int maxSamplesBeforeOversampling)
{
    buffer.setSize (2, 2 * std::max (1, maxSamplesBeforeOversampling), false, false, true);
    reset();
}

void StereoHalfBandOversampler::reset() noexcept
{
    oversampledState.clear();
    roundTripState.clear();
    buffer.clear();
}

namespace
{
// One first-order allpass section of a polyphase path, in every lane.
inline Float4 allpass (Float4 alpha, Float4 input, Float4& state) noexcept
{
    const Float4 output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// Both paths of both channels run as the lanes of one vector: [left direct, left delayed,
// right direct, right delayed]. Stage s of the direct path shares a vector with stage s of
// the delayed one; the direct path's extra stages leave the delayed lanes as they were.
// A mono call runs the right lanes on a copy of the left and keeps nothing of them.
template <int Direct, int Total>
struct LanePath
{
    static constexpr int delayedStages = Total - Direct;
    static_assert (Direct >= delayedStages);

    LanePath (const float* alpha, const float (&pathState)[2][8]) noexcept
    {
        for (int s = 0; s < Direct; ++s)
        {
            const bool shared = s < delayedStages;
            const float delayedAlpha = shared ? alpha[Direct + s] : 0.0f;
            coefficients[s] = Float4 { alpha[s], delayedAlpha, alpha[s], delayedAlpha };

            for (int ch = 0; ch < 2; ++ch)
            {
                state[s][2 * ch] = pathState[ch][s];
                state[s][2 * ch + 1] = shared ? pathState[ch][Direct + s] : 0.0f;
            }
        }
    }

    void writeBack (float (&pathState)[2][8], int numChannels) const noexcept
    {
        for (int s = 0; s < Direct; ++s)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                pathState[ch][s] = state[s][2 * ch];

                if (s < delayedStages)
                    pathState[ch][Direct + s] = state[s][2 * ch + 1];
            }
        }
    }

    Float4 process (Float4 v) noexcept
    {
        for (int s = 0; s < delayedStages; ++s)
            v = allpass (coefficients[s], v, state[s]);

        for (int s = delayedStages; s < Direct; ++s)
            v = __builtin_shufflevector (allpass (coefficients[s], v, state[s]), v, 0, 5, 2, 7);

        return v;
    }

    Float4 coefficients[(size_t) Direct];
    Float4 state[(size_t) Direct];
};
} // namespace

namespace
{
using UpPath = LanePath<upDirect, upTotal>;
using DownPath = LanePath<downDirect, downTotal>;

// Each input sample enters both up paths: lanes [direct, delayed] are the even and odd
// samples at the high rate.
inline Float4 upsample (UpPath& path, float left, float right) noexcept
{
    return path.process (Float4 { left, left, right, right });
}

// Even samples through the direct down path, odd ones through the delayed path, which
// reaches the output one sample later; lanes 0 and 2 of the result are left and right.
inline Float4 downsample (DownPath& path, Float4 evenAndOdd, Float4& previous) noexcept
{
    const Float4 v = path.process (evenAndOdd);
    const Float4 sum = (__builtin_shufflevector (previous, previous, 1, 0, 3, 2) + v) * 0.5f;
    previous = v;
    return sum;
}
} // namespace

float* const* StereoHalfBandOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    auto* const* out = buffer.getArrayOfWritePointers();
    const float* left = input[0];
    const float* right = input[numChannels > 1 ? 1 : 0];
    UpPath path (up.coefficients, oversampledState.up);

    for (int i = 0; i < numSamples; ++i)
        FloatLanes::storePairs (upsample (path, left[i], right[i]), out[0] + 2 * i, out[1] + 2 * i);

    path.writeBack (oversampledState.up, numChannels);
    return out;
}

void StereoHalfBandOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    const auto* const* in = buffer.getArrayOfReadPointers();
    auto& state = oversampledState;
    DownPath path (down.coefficients, state.down);
    Float4 previous { 0.0f, state.downDelay[0], 0.0f, state.downDelay[1] };

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 sum = downsample (path, FloatLanes::loadPairs (in[0] + 2 * i, in[1] + 2 * i), previous);
        output[0][i] = sum[0];

        if (numChannels > 1)
            output[1][i] = sum[2];
    }

    for (int ch = 0; ch < numChannels; ++ch)
        state.downDelay[ch] = previous[2 * ch + 1];

    path.writeBack (state.down, numChannels);
    state.snapToZero();
}

void StereoHalfBandOversampler::processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept
{
    auto& state = roundTripState;
    float* right = channels[numChannels > 1 ? 1 : 0];
    UpPath upPath (up.coefficients, state.up);
    DownPath downPath (down.coefficients, state.down);
    Float4 previous { 0.0f, state.downDelay[0], 0.0f, state.downDelay[1] };

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 sum = downsample (downPath, upsample (upPath, channels[0][i], right[i]), previous);
        channels[0][i] = sum[0];

        if (numChannels > 1)
            right[i] = sum[2];
    }

    for (int ch = 0; ch < numChannels; ++ch)
        state.downDelay[ch] = previous[2 * ch + 1];

    upPath.writeBack (state.up, numChannels);
    downPath.writeBack (state.down, numChannels);
    state.snapToZero();
}
