#include "ReferenceEngine.h"

#include <cmath>

namespace
{
constexpr double driveRampSeconds = 0.05;
constexpr double warmthRampSeconds = 0.05;
constexpr double mixRampSeconds = 0.02;
constexpr double gainRampSeconds = 0.02;
constexpr float crossfadeSeconds = 0.008f;
constexpr float driveSkipThreshold = 0.00001f;
constexpr float warmthSkipThreshold = 0.00001f;
constexpr float butterworthQ = 0.707f;
} // namespace

ReferenceEngine::ReferenceEngine()
    : oversampling (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

//==============================================================================
void ReferenceEngine::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    lastWarmth = -1.0f;

    driveSmoothed.reset (sampleRate, driveRampSeconds);
    warmthSmoothed.reset (sampleRate, warmthRampSeconds);
    mixSmoothed.reset (sampleRate, mixRampSeconds);
    outputGainSmoothed.reset (sampleRate, gainRampSeconds);

    designFilters();

    oversampling.initProcessing ((size_t) maxBlockSize);
    updateLatency();

    for (auto* work : { &dryBuffer, &subBuffer, &saturationBuffer })
    {
        work->setSize (2, maxBlockSize);
        work->clear();
    }
}

void ReferenceEngine::reset()
{
    for (auto* pair : { &warmthLowpass, &warmthBandpass, &lowShelf, &highShelf, &highCutFilter,
                        &lowCutFilter, &splitHighpass, &splitLowpass, &tubeHighpass })
    {
        (*pair)[0].reset();
        (*pair)[1].reset();
    }

    oversampling.reset();

    for (int c = 0; c < 2; ++c)
        tapeLag[c] = tapeSmooth[c] = tubeBias[c] = 0.0f;

    previousSaturationType = saturationType;
    typeCrossfade = 1.0f;
}

void ReferenceEngine::updateLatency()
{
    latencySamples = (int) oversampling.getLatencyInSamples();
}

//==============================================================================
void ReferenceEngine::setDrive (float percent)
{
    driveSmoothed.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void ReferenceEngine::setMix (float percent)
{
    mixSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, percent / 100.0f));
}

void ReferenceEngine::setOutputGain (float decibels)
{
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (juce::jlimit (-24.0f, 24.0f, decibels)));
}

void ReferenceEngine::setSaturationType (SaturationType type)
{
    if (type == saturationType)
        return;

    previousSaturationType = saturationType;
    saturationType = type;
    typeCrossfade = 0.0f;

    // The tube curve's bias and DC blocker start from rest whenever it comes or goes.
    if (type == Tube || previousSaturationType == Tube)
    {
        tubeHighpass[0].reset();
        tubeHighpass[1].reset();
        tubeBias[0] = tubeBias[1] = 0.0f;
    }
}

//==============================================================================
float ReferenceEngine::limitCorner (float hz) const noexcept
{
    return juce::jmin (hz, (float) (maxCornerRatio * sampleRate));
}

void ReferenceEngine::assign (FilterPair& pair, Coefficients::Ptr& holder, Coefficients::Ptr newSet)
{
    holder = std::move (newSet);
    pair[0].coefficients = holder;
    pair[1].coefficients = holder;
}

void ReferenceEngine::designFilters()
{
    const auto fs = sampleRate;

    assign (warmthLowpass, warmthLowpassCoefficients, Coefficients::makeLowPass (fs, limitCorner (200.0f), butterworthQ));
    assign (warmthBandpass, warmthBandpassCoefficients, Coefficients::makeBandPass (fs, limitCorner (800.0f), 1.0f));
    assign (lowShelf, lowShelfCoefficients, Coefficients::makeLowShelf (fs, limitCorner (120.0f), 0.6f, 1.0f));
    assign (highShelf, highShelfCoefficients, Coefficients::makeHighShelf (fs, limitCorner (8000.0f), 0.5f, 1.0f));
    assign (highCutFilter, highCutCoefficients, Coefficients::makeLowPass (fs, limitCorner (highCutFrequency), butterworthQ));
    assign (lowCutFilter, lowCutCoefficients, Coefficients::makeHighPass (fs, limitCorner (lowCutFrequency), butterworthQ));
    assign (splitHighpass, splitHighpassCoefficients, Coefficients::makeHighPass (fs, limitCorner (5.0f), butterworthQ));
    assign (splitLowpass, splitLowpassCoefficients, Coefficients::makeLowPass (fs, limitCorner (80.0f), 0.5f));
    assign (tubeHighpass, tubeHighpassCoefficients, Coefficients::makeHighPass (fs, limitCorner (20.0f), butterworthQ));
}

void ReferenceEngine::retune (FilterPair& pair, const std::array<float, 6>& design) noexcept
{
    // Writing into the shared set keeps both channels' states and allocates nothing.
    auto* raw = pair[0].coefficients->getRawCoefficients();
    const auto a0Inverse = 1.0f / design[3];
    raw[0] = design[0] * a0Inverse;
    raw[1] = design[1] * a0Inverse;
    raw[2] = design[2] * a0Inverse;
    raw[3] = design[4] * a0Inverse;
    raw[4] = design[5] * a0Inverse;

    if (pair[1].coefficients != pair[0].coefficients)
        pair[1].coefficients = pair[0].coefficients;
}

void ReferenceEngine::setWarmth (float percent)
{
    const auto w = juce::jlimit (0.0f, 100.0f, percent);
    warmthSmoothed.setTargetValue (w / 100.0f);

    if (w == lastWarmth || lowShelfCoefficients == nullptr)
        return;

    lastWarmth = w;

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    retune (lowShelf, Design::makeLowShelf (sampleRate, limitCorner (120.0f), 0.6f,
                                            juce::Decibels::decibelsToGain (2.0f * w / 100.0f)));
    retune (highShelf, Design::makeHighShelf (sampleRate, limitCorner (8000.0f), 0.5f,
                                              juce::Decibels::decibelsToGain (-1.5f * w / 100.0f)));
}

void ReferenceEngine::setHighCut (float hz)
{
    const auto f = juce::jlimit (1000.0f, 20000.0f, hz);

    if (f == highCutFrequency)
        return;

    highCutFrequency = f;

    if (highCutCoefficients != nullptr)
        retune (highCutFilter, juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, limitCorner (f), butterworthQ));
}

void ReferenceEngine::setLowCut (float hz)
{
    const auto f = juce::jlimit (20.0f, 500.0f, hz);

    if (f == lowCutFrequency)
        return;

    lowCutFrequency = f;

    if (lowCutCoefficients != nullptr)
        retune (lowCutFilter, juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, limitCorner (f), butterworthQ));
}

void ReferenceEngine::setSubProtection (bool enabled)
{
    if (enabled == subProtectionEnabled)
        return;

    subProtectionEnabled = enabled;
    splitLowpass[0].reset();
    splitLowpass[1].reset();
    splitHighpass[0].reset();
    splitHighpass[1].reset();
}

//==============================================================================
float ReferenceEngine::applySaturation (float input, float drive, SaturationType type, int channel)
{
    const int c = channel == 0 ? 0 : 1;
    const float g = juce::Decibels::decibelsToGain (24.0f * drive);
    const float x = input;
    float y = 0.0f;
    float n = 0.0f;

    switch (type)
    {
        case Tape:
        {
            const float a = 0.08f + 0.18f * drive;
            tapeLag[c] = (1.0f - a) * std::tanh (g * x) + a * tapeLag[c];
            const float b = 0.5f * (0.35f - 0.18f * drive);
            tapeSmooth[c] = tapeSmooth[c] + b * (tapeLag[c] - tapeSmooth[c]);
            y = tapeSmooth[c];
            n = std::tanh (g);
            break;
        }

        case Tube:
        {
            tubeBias[c] = 0.9995f * tubeBias[c] + 0.0005f * x;
            const float t = g * x + 0.25f * drive * tubeBias[c] + 0.08f * drive * x;
            float h = t >= 0.0f ? 1.0f - std::exp (-(1.1f + 0.4f * drive) * t)
                                : std::tanh ((0.75f + 0.25f * drive) * t);
            h += 0.1f * drive * x * x;
            y = tubeHighpass[c].processSample (h);
            n = 1.0f - std::exp (-1.2f * g);
            break;
        }

        case Transistor:
        {
            const float p = 1.2f + 1.8f * drive;
            const float k = 0.18f * drive;
            const auto curve = [p, k] (float v)
            {
                return std::tanh (v / (1.0f + std::pow (std::abs (v), p)) + k * v * v * v);
            };
            y = curve (g * x);
            n = curve (g);
            break;
        }

        case Diode:
        {
            const float th = 0.28f * (1.0f - 0.75f * drive);
            const auto curve = [th, drive] (float v)
            {
                const float magnitude = std::abs (v);

                if (magnitude < th)
                {
                    const float r = magnitude / std::max (th, 0.0001f);
                    return (0.15f + 0.35f * drive) * v * r * r;
                }

                const float e = magnitude - th;
                const float u = e / (1.0f + e * (1.4f + drive));
                const float limited = std::tanh ((1.3f + 0.7f * drive) * (0.25f * th + u));
                return v >= 0.0f ? limited : -limited;
            };
            y = curve (g * x);
            n = curve (g);
            break;
        }

        default:
            return input;
    }

    return std::abs (n) > 0.0001f ? y * (0.98f / n) : y;
}

//==============================================================================
void ReferenceEngine::splitSample (int channel, float dry, float& sub, float& toSaturate) noexcept
{
    const float low = splitLowpass[channel].processSample (dry);
    const float high = splitHighpass[channel].processSample (dry - low);

    if (subProtectionEnabled)
    {
        sub = low;
        toSaturate = high;
    }
    else
    {
        sub = 0.0f;
        toSaturate = dry;
    }
}

void ReferenceEngine::runWarmthStage (int numChannels, int numSamples, bool bypass) noexcept
{
    auto* const* samples = saturationBuffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = warmthSmoothed.getNextValue();
        const float w = std::pow (v, 1.4f);
        const float g = juce::Decibels::decibelsToGain (14.0f * w);
        const float t = std::tanh (g);
        const float normaliser = 0.98f / t;

        if (bypass)
            driveSmoothed.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = samples[ch][i];
            const float lp = warmthLowpass[ch].processSample (x);
            const float bp = warmthBandpass[ch].processSample (x);
            float out = x;

            if (w < warmthSkipThreshold)
            {
                highShelf[ch].processSample (lowShelf[ch].processSample (x));
            }
            else
            {
                float y = 0.75f * std::tanh (g * x) + 0.2f * std::tanh ((1.0f + 3.0f * w) * lp)
                          + 0.35f * w * (bp - std::tanh (bp));
                y = highShelf[ch].processSample (lowShelf[ch].processSample (y));

                if (t > 0.0001f)
                    y *= normaliser;

                out = x + w * (y - x);
            }

            if (! bypass)
                samples[ch][i] = out;
        }
    }
}

void ReferenceEngine::runSaturationStage (int numChannels, int numSamples) noexcept
{
    juce::dsp::AudioBlock<float> block (saturationBuffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);
    auto upsampled = oversampling.processSamplesUp (block);
    const int numUpsampled = (int) upsampled.getNumSamples();

    const float start = driveSmoothed.getCurrentValue();
    const float end = driveSmoothed.getTargetValue();
    const float step = (end - start) / (float) juce::jmax (numUpsampled, 1);
    float d = start;

    for (int s = 0; s < numUpsampled; ++s)
    {
        d += step;

        if (d < driveSkipThreshold)
            continue;

        const float shapedDrive = std::pow (juce::jmin (d, 1.0f), 1.35f);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* channelData = upsampled.getChannelPointer ((size_t) ch);
            const float x = channelData[s];
            float y = applySaturation (x, shapedDrive, saturationType, ch);

            if (typeCrossfade < 1.0f)
            {
                const float yp = applySaturation (x, shapedDrive, previousSaturationType, ch);
                y = yp + typeCrossfade * (y - yp);
            }

            channelData[s] = y;
        }
    }

    oversampling.processSamplesDown (block);
    driveSmoothed.setCurrentAndTargetValue (end);
}

float ReferenceEngine::cutSample (int channel, float sample) noexcept
{
    return highCutFilter[channel].processSample (lowCutFilter[channel].processSample (sample));
}

void ReferenceEngine::process (juce::AudioBuffer<float>& buffer, bool bypass)
{
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numBufferChannels < 1 || numSamples < 1)
        return;

    if (numSamples > maxBlockSize)
    {
        // Only a host that breaks its promise on block size gets here; grow once and carry on.
        maxBlockSize = numSamples;

        for (auto* work : { &dryBuffer, &subBuffer, &saturationBuffer })
            work->setSize (2, maxBlockSize, false, false, true);

        oversampling.initProcessing ((size_t) maxBlockSize);
        updateLatency();
    }

    const int numChannels = juce::jmin (numBufferChannels, 2);

    inputLevelLeft.store (buffer.getMagnitude (0, 0, numSamples));
    inputLevelRight.store (numBufferChannels >= 2 ? buffer.getMagnitude (1, 0, numSamples) : 0.0f);

    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    const auto* const* dry = dryBuffer.getArrayOfReadPointers();
    auto* const* sub = subBuffer.getArrayOfWritePointers();
    auto* const* wet = saturationBuffer.getArrayOfWritePointers();

    auto* const* out = buffer.getArrayOfWritePointers();
    const float crossfadeStep = 1.0f / juce::jmax (crossfadeSeconds * (float) sampleRate, 1.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        if (typeCrossfade < 1.0f)
            typeCrossfade = juce::jmin (1.0f, typeCrossfade + crossfadeStep);

        for (int ch = 0; ch < numChannels; ++ch)
            splitSample (ch, dry[ch][i], sub[ch][i], wet[ch][i]);
    }

    runWarmthStage (numChannels, numSamples, bypass);

    if (! bypass)
        runSaturationStage (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float mix = mixSmoothed.getNextValue();
        const float gain = outputGainSmoothed.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float drySample = dry[ch][i];
            const float mixed = bypass ? drySample : (1.0f - mix) * drySample + mix * (wet[ch][i] + sub[ch][i]);
            const float cut = cutSample (ch, mixed);
            out[ch][i] = bypass ? cut : gain * cut;
        }
    }

    outputLevelLeft.store (buffer.getMagnitude (0, 0, numSamples));
    outputLevelRight.store (numBufferChannels >= 2 ? buffer.getMagnitude (1, 0, numSamples) : 0.0f);
}
