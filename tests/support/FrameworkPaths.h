#pragma once

#include "Signals.h"
#include "dsp/Quality.h"

#include <deque>

#include <juce_dsp/juce_dsp.h>

namespace KestrinTest
{
// The framework's 2x oversampler up and straight back down, with Standard's alignment delay at
// the doubled rate between: what the engine's dry side and an untouched saturation path both
// go through.
class FrameworkRoundTrip
{
public:
    explicit FrameworkRoundTrip (int blockSizeToUse = 512)
        : blockSize (blockSizeToUse), oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        oversampler.initProcessing ((size_t) blockSize);
        oversampler.reset();
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        processInBlocks (buffer, blockSize,
                         [&] (auto& b)
                         {
            juce::dsp::AudioBlock<float> block (b);
            auto up = oversampler.processSamplesUp (block);

            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            {
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    delayed[ch].push_back (up.getSample ((int) ch, (int) i));
                    up.setSample ((int) ch, (int) i, delayed[ch].front());
                    delayed[ch].pop_front();
                }
            }

            oversampler.processSamplesDown (block);
        });
    }

private:
    int blockSize;
    juce::dsp::Oversampling<float> oversampler;
    std::deque<float> delayed[2] { std::deque<float> ((size_t) alignment, 0.0f), std::deque<float> ((size_t) alignment, 0.0f) };
    static constexpr int alignment = Kestrin::Qualities::designOf (Quality::Standard).alignment;
};

// The low cut and the high cut as the framework's own filters (designed and run in double, as
// the engine runs every filter, float between them), one pair per channel, then a gain. A
// retune keeps the states and glides there as the engine's setters do: each sample's
// coefficients a blend of the old and the new, along 6t^5 - 15t^4 + 10t^3.
class FrameworkCuts
{
public:
    FrameworkCuts (double sampleRate, double lowCut, double highCut)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            low[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, lowCut, 0.707);
            high[ch].coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (sampleRate, highCut, 0.707);
            low[ch].reset();
            high[ch].reset();
        }
    }

    void process (juce::AudioBuffer<float>& buffer, float gain = 1.0f)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (glideLength > 0)
            {
                const double t = std::min (1.0, (double) ++glided / glideLength);
                const double eased = t * t * t * (t * (6.0 * t - 15.0) + 10.0);

                for (int ch = 0; ch < 2; ++ch)
                    for (size_t k = 0; k < 5; ++k)
                    {
                        low[ch].coefficients->getRawCoefficients()[k] = lowFrom[k] + eased * (lowTo[k] - lowFrom[k]);
                        high[ch].coefficients->getRawCoefficients()[k] = highFrom[k] + eased * (highTo[k] - highFrom[k]);
                    }
            }

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (
                    ch, i, gain * (float) high[ch].processSample ((float) low[ch].processSample (buffer.getSample (ch, i))));
        }
    }

    // Retunes in place over `glideSamples`, keeping the states.
    void retune (double sampleRate, double lowCut, double highCut, int glideSamples)
    {
        const auto normalised = [] (const std::array<double, 6>& d) {
            return std::array<double, 5> { d[0] / d[3], d[1] / d[3], d[2] / d[3], d[4] / d[3], d[5] / d[3] };
        };

        std::copy_n (low[0].coefficients->getRawCoefficients(), 5, lowFrom.begin());
        std::copy_n (high[0].coefficients->getRawCoefficients(), 5, highFrom.begin());
        lowTo = normalised (juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass (sampleRate, lowCut, 0.707));
        highTo = normalised (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, highCut, 0.707));
        glideLength = glideSamples;
        glided = 0;
    }

private:
    juce::dsp::IIR::Filter<double> low[2], high[2];
    std::array<double, 5> lowFrom {}, lowTo {}, highFrom {}, highTo {};
    int glideLength = 0, glided = 0;
};
} // namespace KestrinTest
