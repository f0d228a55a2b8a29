#include "ReferenceEngine.h"

#include <cmath>

template <typename Sample>
ReferenceEngine<Sample>::ReferenceEngine()
    : oversampling (2, 1, juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR, true, false),
      drySideOversampling (2, 1, juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR, true, false)
{
}

template <typename Sample>
void ReferenceEngine<Sample>::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, samplesPerBlock);
    lastWarmth = -1;
    driveSmoothed.reset (sampleRate, 0.05);
    warmthSmoothed.reset (sampleRate, 0.05);
    mixSmoothed.reset (sampleRate, 0.02);
    outputGainSmoothed.reset (sampleRate, 0.02);
    bypassFade.reset (sampleRate, 0.008);
    subFade.reset (sampleRate, 0.008);
    designFilters();
    oversampling.initProcessing ((size_t) maxBlockSize);
    drySideOversampling.initProcessing ((size_t) maxBlockSize);

    for (auto* work : { &dryBuffer, &subBuffer, &saturationBuffer, &drySideBuffer })
    {
        work->setSize (2, maxBlockSize);
        work->clear();
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::reset()
{
    for (auto* pair : { &warmthLowpass, &warmthBandpass, &lowShelf, &highShelf, &highCutFilter, &lowCutFilter,
                        &splitHighpass, &splitLowpass, &tubeHighpass })
        for (auto& filter : *pair)
            filter.reset();

    oversampling.reset();
    drySideOversampling.reset();

    for (int c = 0; c < 2; ++c)
        tapeLag[c] = tapeSmooth[c] = tubeBias[c] = 0;

    previousSaturationType = saturationType;
    typeCrossfade = 1;
    bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());
    subFade.setCurrentAndTargetValue (subFade.getTargetValue());
}

template <typename Sample>
void ReferenceEngine<Sample>::jumpToTargets()
{
    for (auto* smoother : { &driveSmoothed, &warmthSmoothed, &mixSmoothed, &outputGainSmoothed, &bypassFade, &subFade })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    previousSaturationType = saturationType;
    typeCrossfade = 1;
}

//==============================================================================
template <typename Sample>
double ReferenceEngine<Sample>::limitCorner (double hz) const noexcept
{
    return std::min (hz, KestrinEngine::maxCornerRatio * sampleRate);
}

template <typename Sample>
void ReferenceEngine<Sample>::designFilters()
{
    const auto fs = sampleRate;
    const double q = 0.707;

    auto assign = [] (Filter (&pair)[2], typename Coefficients::Ptr set)
    {
        pair[0].coefficients = set;
        pair[1].coefficients = set;
    };

    assign (warmthLowpass, Coefficients::makeLowPass (fs, limitCorner (200), q));
    assign (warmthBandpass, Coefficients::makeBandPass (fs, limitCorner (800), 1.0));
    assign (lowShelf, Coefficients::makeLowShelf (fs, limitCorner (120), 0.6, 1.0));
    assign (highShelf, Coefficients::makeHighShelf (fs, limitCorner (8000), 0.5, 1.0));
    assign (highCutFilter, Coefficients::makeLowPass (fs, limitCorner ((double) highCutFrequency), q));
    assign (lowCutFilter, Coefficients::makeHighPass (fs, limitCorner ((double) lowCutFrequency), q));
    assign (splitHighpass, Coefficients::makeHighPass (fs, limitCorner (5), q));
    assign (splitLowpass, Coefficients::makeLowPass (fs, limitCorner (80), 0.5));
    assign (tubeHighpass, Coefficients::makeHighPass (fs, limitCorner (20), q));
}

template <typename Sample>
void ReferenceEngine<Sample>::designShelves (Sample warmthPercent)
{
    const double w = (double) warmthPercent / 100.0;
    retune (lowShelf, Design::makeLowShelf (sampleRate, limitCorner (120), 0.6, juce::Decibels::decibelsToGain (2.0 * w)));
    retune (highShelf, Design::makeHighShelf (sampleRate, limitCorner (8000), 0.5, juce::Decibels::decibelsToGain (-1.5 * w)));
}

template <typename Sample>
void ReferenceEngine<Sample>::retune (Filter (&pair)[2], const std::array<double, 6>& design) noexcept
{
    auto* raw = pair[0].coefficients->getRawCoefficients();
    const auto a0Inverse = 1.0 / design[3];
    raw[0] = design[0] * a0Inverse;
    raw[1] = design[1] * a0Inverse;
    raw[2] = design[2] * a0Inverse;
    raw[3] = design[4] * a0Inverse;
    raw[4] = design[5] * a0Inverse;
}

//==============================================================================
template <typename Sample>
void ReferenceEngine<Sample>::setDrive (float percent)
{
    driveSmoothed.setTargetValue (juce::jlimit (Sample (0), Sample (100), (Sample) percent) / Sample (100));
}

template <typename Sample>
void ReferenceEngine<Sample>::setMix (float percent)
{
    mixSmoothed.setTargetValue (juce::jlimit (Sample (0), Sample (1), (Sample) percent / Sample (100)));
}

template <typename Sample>
void ReferenceEngine<Sample>::setOutputGain (float decibels)
{
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (juce::jlimit (Sample (-24), Sample (24), (Sample) decibels)));
}

template <typename Sample>
void ReferenceEngine<Sample>::setSaturationType (SaturationType type)
{
    if (type == saturationType)
        return;

    previousSaturationType = saturationType;
    saturationType = type;
    typeCrossfade = 0;

    if (type == SaturationType::Tube || previousSaturationType == SaturationType::Tube)
    {
        tubeHighpass[0].reset();
        tubeHighpass[1].reset();
        tubeBias[0] = tubeBias[1] = 0;
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::setWarmth (float percent)
{
    const auto w = juce::jlimit (Sample (0), Sample (100), (Sample) percent);
    warmthSmoothed.setTargetValue (w / Sample (100));

    if (w == lastWarmth)
        return;

    lastWarmth = w;
    designShelves (w);
}

template <typename Sample>
void ReferenceEngine<Sample>::setHighCut (float hz)
{
    const auto f = juce::jlimit (Sample (1000), Sample (20000), (Sample) hz);

    if (f == highCutFrequency)
        return;

    highCutFrequency = f;
    retune (highCutFilter, Design::makeLowPass (sampleRate, limitCorner ((double) f), 0.707));
}

template <typename Sample>
void ReferenceEngine<Sample>::setLowCut (float hz)
{
    const auto f = juce::jlimit (Sample (20), Sample (500), (Sample) hz);

    if (f == lowCutFrequency)
        return;

    lowCutFrequency = f;
    retune (lowCutFilter, Design::makeHighPass (sampleRate, limitCorner ((double) f), 0.707));
}

template <typename Sample>
void ReferenceEngine<Sample>::setSubProtection (bool enabled)
{
    if (enabled == subProtectionEnabled)
        return;

    subProtectionEnabled = enabled;
    subFade.setTargetValue (enabled ? 1 : 0);
}

//==============================================================================
template <typename Sample>
Sample ReferenceEngine<Sample>::applySaturation (Sample input, Sample drive, SaturationType type, int channel)
{
    const int c = channel == 0 ? 0 : 1;
    const Sample g = juce::Decibels::decibelsToGain (Sample (24) * drive);
    const Sample x = input;
    Sample y = 0, n = 0;

    switch (type)
    {
        case SaturationType::Tape:
        {
            const Sample a = Sample (0.08) + Sample (0.18) * drive;
            tapeLag[c] = (Sample (1) - a) * std::tanh (g * x) + a * tapeLag[c];
            const Sample b = Sample (0.5) * (Sample (0.35) - Sample (0.18) * drive);
            tapeSmooth[c] = tapeSmooth[c] + b * (tapeLag[c] - tapeSmooth[c]);
            y = tapeSmooth[c];
            n = std::tanh (g);
            break;
        }

        case SaturationType::Tube:
        {
            tubeBias[c] = Sample (0.9995) * tubeBias[c] + Sample (0.0005) * x;
            const Sample t = g * x + Sample (0.25) * drive * tubeBias[c] + Sample (0.08) * drive * x;
            Sample h = t >= 0 ? Sample (1) - std::exp (-(Sample (1.1) + Sample (0.4) * drive) * t)
                              : std::tanh ((Sample (0.75) + Sample (0.25) * drive) * t);
            h += Sample (0.1) * drive * x * x;
            y = run (tubeHighpass[c], h);
            n = Sample (1) - std::exp (Sample (-1.2) * g);
            break;
        }

        case SaturationType::Transistor:
        {
            const Sample p = Sample (1.2) + Sample (1.8) * drive, k = Sample (0.18) * drive;
            const auto curve = [p, k] (Sample v) { return std::tanh (v / (Sample (1) + std::pow (std::abs (v), p)) + k * v * v * v); };
            y = curve (g * x);
            n = curve (g);
            break;
        }

        case SaturationType::Diode:
        {
            const Sample th = Sample (0.28) * (Sample (1) - Sample (0.75) * drive);
            const auto curve = [th, drive] (Sample v)
            {
                const Sample magnitude = std::abs (v);

                if (magnitude < th)
                {
                    const Sample r = magnitude / std::max (th, Sample (0.0001));
                    return (Sample (0.15) + Sample (0.35) * drive) * v * r * r;
                }

                const Sample e = magnitude - th;
                const Sample u = e / (Sample (1) + e * (Sample (1.4) + drive));
                const Sample limited = std::tanh ((Sample (1.3) + Sample (0.7) * drive) * (Sample (0.25) * th + u));
                return v >= 0 ? limited : -limited;
            };
            y = curve (g * x);
            n = curve (g);
            break;
        }

        default:
            return input;
    }

    return std::abs (n) > Sample (0.0001) ? y * (Sample (0.98) / n) : y;
}

//==============================================================================
template <typename Sample>
void ReferenceEngine<Sample>::process (juce::AudioBuffer<Sample>& buffer, bool bypass)
{
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numBufferChannels < 1 || numSamples < 1)
        return;

    jassert (numSamples <= maxBlockSize);
    const int k = std::min (numBufferChannels, 2);

    for (int ch = 0; ch < k; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // Bypass fades as a mix going to 0 and a gain going to 1; fully bypassed, the saturation
    // path rests.
    setBypass (bypass);
    const bool wetPathNeeded = bypassFade.isSmoothing() || bypassFade.getTargetValue() < 1;

    // Band split and crossfade clock.
    const Sample step = Sample (1) / std::max ((Sample) (0.008 * sampleRate), Sample (1));

    for (int i = 0; i < numSamples; ++i)
    {
        if (typeCrossfade < 1)
            typeCrossfade = std::min (Sample (1), typeCrossfade + step);

        const Sample share = subFade.getNextValue();

        for (int ch = 0; ch < k; ++ch)
        {
            const Sample dry = dryBuffer.getSample (ch, i);
            const Sample low = run (splitLowpass[ch], dry);
            const Sample high = run (splitHighpass[ch], dry - low);
            subBuffer.setSample (ch, i, share * low);
            saturationBuffer.setSample (ch, i, share == 1 ? high : (share == 0 ? dry : dry + share * (high - dry)));
        }
    }

    // Warmth.
    for (int i = 0; i < numSamples; ++i)
    {
        const Sample v = warmthSmoothed.getNextValue();
        const Sample w = std::pow (v, Sample (1.4));
        const Sample g = juce::Decibels::decibelsToGain (Sample (14) * w);
        const Sample t = std::tanh (g);

        if (! wetPathNeeded)
            driveSmoothed.getNextValue();

        for (int ch = 0; ch < k; ++ch)
        {
            const Sample x = saturationBuffer.getSample (ch, i);
            const Sample lp = run (warmthLowpass[ch], x);
            const Sample bp = run (warmthBandpass[ch], x);
            Sample out = x;

            if (w < Sample (0.00001))
            {
                run (highShelf[ch], run (lowShelf[ch], x));
            }
            else
            {
                Sample y = warmthCopy (x, lp, bp, w, g);
                y = run (highShelf[ch], run (lowShelf[ch], y));

                if (t > Sample (0.0001))
                    y *= Sample (0.98) / t;

                out = x + w * (y - x);
            }

            if (wetPathNeeded)
                saturationBuffer.setSample (ch, i, out);
        }
    }

    // Saturation, twice oversampled.
    if (wetPathNeeded)
    {
        juce::dsp::AudioBlock<Sample> block (saturationBuffer.getArrayOfWritePointers(), (size_t) k, (size_t) numSamples);
        auto up = oversampling.processSamplesUp (block);
        const int m = (int) up.getNumSamples();
        const Sample start = driveSmoothed.getCurrentValue(), end = driveSmoothed.getTargetValue();
        const Sample driveStep = (end - start) / (Sample) std::max (m, 1);
        Sample d = start;

        for (int s = 0; s < m; ++s)
        {
            d += driveStep;

            if (d < Sample (0.00001))
                continue;

            const Sample shaped = std::pow (std::min (d, Sample (1)), Sample (1.35));

            for (int ch = 0; ch < k; ++ch)
            {
                const Sample x = up.getSample (ch, s);
                Sample y = applySaturation (x, shaped, saturationType, ch);

                if (typeCrossfade < 1)
                {
                    const Sample yp = applySaturation (x, shaped, previousSaturationType, ch);
                    y = yp + typeCrossfade * (y - yp);
                }

                up.setSample (ch, s, y);
            }
        }

        oversampling.processSamplesDown (block);
        driveSmoothed.setCurrentAndTargetValue (end);
    }

    // Mix: the dry share and the sub band through the oversampler's filters with nothing
    // between them, the saturated signal added; then cuts and gain.
    juce::AudioBuffer<Sample> wetShares (1, numSamples), gains (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const Sample bypassed = bypassFade.getNextValue();
        const Sample wetShare = mixSmoothed.getNextValue() * (Sample (1) - bypassed);
        wetShares.setSample (0, i, wetShare);
        gains.setSample (0, i, (Sample (1) - bypassed) * outputGainSmoothed.getNextValue() + bypassed);

        for (int ch = 0; ch < k; ++ch)
            drySideBuffer.setSample (ch, i, (Sample (1) - wetShare) * dryBuffer.getSample (ch, i) + wetShare * subBuffer.getSample (ch, i));
    }

    juce::dsp::AudioBlock<Sample> drySide (drySideBuffer.getArrayOfWritePointers(), (size_t) k, (size_t) numSamples);
    drySideOversampling.processSamplesUp (drySide);
    drySideOversampling.processSamplesDown (drySide);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < k; ++ch)
        {
            Sample mixed = drySideBuffer.getSample (ch, i);

            if (wetPathNeeded)
                mixed += wetShares.getSample (0, i) * saturationBuffer.getSample (ch, i);

            const Sample cut = run (highCutFilter[ch], run (lowCutFilter[ch], mixed));
            buffer.setSample (ch, i, gains.getSample (0, i) * cut);
        }
    }
}

template class ReferenceEngine<float>;
template class ReferenceEngine<double>;
