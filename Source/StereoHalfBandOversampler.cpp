#include "StereoHalfBandOversampler.h"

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

// One first-order allpass section of a polyphase path.
inline float allpass (float alpha, float input, float& state) noexcept
{
    const float output = alpha * input + state;
    state = input - alpha * output;
    return output;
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

void StereoHalfBandOversampler::Path::snapToZero() noexcept
{
    for (auto& channel : state)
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
    for (auto* path : { &up, &down })
        for (auto& channel : path->state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    downDelay[0] = downDelay[1] = 0.0f;
    buffer.clear();
}

namespace
{
// The sample loops, with the channel and stage counts fixed at compile time so that every
// state stays in a register and the stages of both channels overlap.
template <int NumChannels, int Direct, int Total>
void upsample (const float* alpha, float (&pathState)[2][8], const float* const* input, float* const* out, int numSamples) noexcept
{
    float state[(size_t) NumChannels][(size_t) Total];

    for (int ch = 0; ch < NumChannels; ++ch)
        for (int s = 0; s < Total; ++s)
            state[ch][s] = pathState[ch][s];

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < NumChannels; ++ch)
        {
            float directOut = input[ch][i];

            for (int s = 0; s < Direct; ++s)
                directOut = allpass (alpha[s], directOut, state[ch][s]);

            float delayedOut = input[ch][i];

            for (int s = Direct; s < Total; ++s)
                delayedOut = allpass (alpha[s], delayedOut, state[ch][s]);

            out[ch][i << 1] = directOut;
            out[ch][(i << 1) + 1] = delayedOut;
        }
    }

    for (int ch = 0; ch < NumChannels; ++ch)
        for (int s = 0; s < Total; ++s)
            pathState[ch][s] = state[ch][s];
}

template <int NumChannels, int Direct, int Total>
void downsample (const float* alpha, float (&pathState)[2][8], float (&delay)[2], const float* const* in,
                 float* const* output, int numSamples) noexcept
{
    float state[(size_t) NumChannels][(size_t) Total];
    float delayed[(size_t) NumChannels];

    for (int ch = 0; ch < NumChannels; ++ch)
    {
        delayed[ch] = delay[ch];

        for (int s = 0; s < Total; ++s)
            state[ch][s] = pathState[ch][s];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < NumChannels; ++ch)
        {
            float directOut = in[ch][i << 1];

            for (int s = 0; s < Direct; ++s)
                directOut = allpass (alpha[s], directOut, state[ch][s]);

            float delayedOut = in[ch][(i << 1) + 1];

            for (int s = Direct; s < Total; ++s)
                delayedOut = allpass (alpha[s], delayedOut, state[ch][s]);

            output[ch][i] = (delayed[ch] + directOut) * 0.5f;
            delayed[ch] = delayedOut;
        }
    }

    for (int ch = 0; ch < NumChannels; ++ch)
    {
        delay[ch] = delayed[ch];

        for (int s = 0; s < Total; ++s)
            pathState[ch][s] = state[ch][s];
    }
}
} // namespace

float* const* StereoHalfBandOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    auto* const* out = buffer.getArrayOfWritePointers();

    if (numChannels == 2)
        upsample<2, upDirect, upTotal> (up.coefficients, up.state, input, out, numSamples);
    else
        upsample<1, upDirect, upTotal> (up.coefficients, up.state, input, out, numSamples);

    up.snapToZero();
    return out;
}

void StereoHalfBandOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    const auto* const* in = buffer.getArrayOfReadPointers();

    if (numChannels == 2)
        downsample<2, downDirect, downTotal> (down.coefficients, down.state, downDelay, in, output, numSamples);
    else
        downsample<1, downDirect, downTotal> (down.coefficients, down.state, downDelay, in, output, numSamples);

    down.snapToZero();
}
