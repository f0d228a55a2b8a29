#include "KestrinEngine.h"

#include "FastMath.h"
#include "SaturationCurves.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double driveRampSeconds = 0.05;
constexpr double warmthRampSeconds = 0.05;
constexpr double mixRampSeconds = 0.02;
constexpr double gainRampSeconds = 0.02;
constexpr float crossfadeSeconds = 0.008f;
constexpr float warmthSkipThreshold = 0.00001f;
constexpr double butterworthQ = 0.707;

// No legitimate signal comes near this (+100 dBFS); output beyond it means the state has run away.
constexpr float runawayLevel = 1.0e5f;

// The magnitude's bit pattern: ordered as the magnitudes are, NaN and infinity above every
// finite value, and cheap to reduce across a block.
std::uint32_t magnitudeBits (float x) noexcept
{
    return Kestrin::FastMath::Detail::toBits (x) & 0x7fffffffu;
}

constexpr std::uint32_t infinityBits = 0x7f800000u;

// Replaces NaN and infinity with silence, leaving finite samples bit for bit, and returns
// the peak magnitude of what is left.
float silenceNonFinite (float* samples, int numSamples) noexcept
{
    std::uint32_t peak = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto magnitude = magnitudeBits (samples[i]);
        const bool finite = magnitude < infinityBits;
        samples[i] = finite ? samples[i] : 0.0f;
        peak = std::max (peak, finite ? magnitude : 0u);
    }

    return Kestrin::FastMath::Detail::fromBits (peak);
}

// The peak magnitude, or a negative value if a sample is non-finite or a runaway.
float healthyPeak (const float* samples, int numSamples) noexcept
{
    const auto limit = magnitudeBits (runawayLevel);
    std::uint32_t peak = 0;

    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, magnitudeBits (samples[i]));

    return peak < limit ? Kestrin::FastMath::Detail::fromBits (peak) : -1.0f;
}
} // namespace

KestrinEngine::KestrinEngine() = default;

//==============================================================================
void KestrinEngine::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    lastWarmth = -1.0f;

    driveSmoothed.reset (sampleRate, driveRampSeconds);
    warmthSmoothed.reset (sampleRate, warmthRampSeconds);
    mixSmoothed.reset (sampleRate, mixRampSeconds);
    outputGainSmoothed.reset (sampleRate, gainRampSeconds);
    bypassFade.reset (sampleRate, crossfadeSeconds);
    subFade.reset (sampleRate, crossfadeSeconds);

    designFilters();

    oversampling.initProcessing (maxBlockSize);
    latencySamples = measureLatency();
    oversampling.reset();

    allocateWorkBuffers();
}

void KestrinEngine::allocateWorkBuffers()
{
    // The oversampled crossfade copy is twice the block; the rest match the block.
    for (auto [work, channels, length] : { std::tuple { &dryBuffer, 2, maxBlockSize },
                                           std::tuple { &subBuffer, 2, maxBlockSize },
                                           std::tuple { &saturationBuffer, 2, maxBlockSize },
                                           std::tuple { &warmthBandsBuffer, 4, maxBlockSize },
                                           std::tuple { &controlBuffer, (int) numControlChannels, maxBlockSize },
                                           std::tuple { &fadeBuffer, 2, 2 * maxBlockSize },
                                           std::tuple { &curveScratch, 2, 2 * maxBlockSize } })
    {
        work->setSize (channels, length, false, false, true);
        work->clear();
    }
}

int KestrinEngine::measureLatency()
{
    // What every setting has in common: the oversampler's filters (for the saturated signal
    // and everything added to it alike) and the cuts at their outer corners. The output lines
    // up best with the input, in the least-squares sense, when shifted back to the peak of that
    // response; the peak moves later with the rate as the 20 kHz corner moves down the band.
    constexpr int length = 1024;
    std::vector<float> response ((size_t) length, 0.0f);
    response[0] = 1.0f;
    for (int start = 0; start < length; start += maxBlockSize)
    {
        float* slice[1] = { response.data() + start };
        oversampling.processRoundTrip (slice, 1, juce::jmin (maxBlockSize, length - start));
    }

    BiquadPair lowCut, highCut;
    lowCut.design (Design::makeHighPass (sampleRate, limitCorner (20.0), butterworthQ));
    highCut.design (Design::makeLowPass (sampleRate, limitCorner (20000.0), butterworthQ));

    for (auto& sample : response)
        sample = highCut.processSample (0, lowCut.processSample (0, sample));

    const auto peak = std::max_element (response.begin(), response.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    return (int) std::distance (response.begin(), peak);
}

void KestrinEngine::reset()
{
    for (auto* pair : { &warmthLowpass, &warmthBandpass, &lowShelf, &highShelf, &highCutFilter,
                        &lowCutFilter, &splitHighpass, &splitLowpass, &tubeHighpass })
        pair->reset();

    oversampling.reset();

    for (int c = 0; c < 2; ++c)
        tapeLag[c] = tapeSmooth[c] = tubeBias[c] = 0.0f;

    previousSaturationType = saturationType;
    typeCrossfade = 1.0f;
    bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());
    subFade.setCurrentAndTargetValue (subFade.getTargetValue());
}

//==============================================================================
void KestrinEngine::setDrive (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    driveSmoothed.setTargetValue (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}

void KestrinEngine::setMix (float percent)
{
    if (std::isnan (percent))
        return;

    mixSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, percent / 100.0f));
}

void KestrinEngine::setOutputGain (float decibels)
{
    if (std::isnan (decibels))
        return;

    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (juce::jlimit (-24.0f, 24.0f, decibels)));
}

void KestrinEngine::setSaturationType (SaturationType type)
{
    if (type == saturationType)
        return;

    previousSaturationType = saturationType;
    saturationType = type;
    typeCrossfade = 0.0f;

    // The tube curve's bias and DC blocker start from rest whenever it comes or goes.
    if (type == Tube || previousSaturationType == Tube)
    {
        tubeHighpass.reset();
        tubeBias[0] = tubeBias[1] = 0.0f;
    }
}

//==============================================================================
double KestrinEngine::limitCorner (double hz) const noexcept
{
    return juce::jmin (hz, maxCornerRatio * sampleRate);
}

void KestrinEngine::designFilters()
{
    const auto fs = sampleRate;

    warmthLowpass.design (Design::makeLowPass (fs, limitCorner (200.0), butterworthQ));
    warmthBandpass.design (Design::makeBandPass (fs, limitCorner (800.0), 1.0));
    designShelves (lastWarmth);
    highCutFilter.design (Design::makeLowPass (fs, limitCorner (highCutFrequency), butterworthQ));
    lowCutFilter.design (Design::makeHighPass (fs, limitCorner (lowCutFrequency), butterworthQ));
    splitHighpass.design (Design::makeHighPass (fs, limitCorner (5.0), butterworthQ));
    splitLowpass.design (Design::makeLowPass (fs, limitCorner (80.0), 0.5));
    tubeHighpass.design (Design::makeHighPass (fs, limitCorner (20.0), butterworthQ));
}

void KestrinEngine::designShelves (float warmthPercent) noexcept
{
    // Flat until a warmth is set.
    const double w = juce::jmax (0.0f, warmthPercent) / 100.0;
    lowShelf.design (Design::makeLowShelf (sampleRate, limitCorner (120.0), 0.6, juce::Decibels::decibelsToGain (2.0 * w)));
    highShelf.design (Design::makeHighShelf (sampleRate, limitCorner (8000.0), 0.5,
                                             juce::Decibels::decibelsToGain (-1.5 * w)));
}

void KestrinEngine::setWarmth (float percent)
{
    if (std::isnan (percent))
        return;

    const auto w = juce::jlimit (0.0f, 100.0f, percent);
    warmthSmoothed.setTargetValue (w / 100.0f);

    if (w == lastWarmth)
        return;

    lastWarmth = w;
    designShelves (w);
}

void KestrinEngine::setHighCut (float hz)
{
    if (std::isnan (hz))
        return;

    const auto f = juce::jlimit (1000.0f, 20000.0f, hz);

    if (f == highCutFrequency)
        return;

    highCutFrequency = f;
    highCutFilter.design (Design::makeLowPass (sampleRate, limitCorner (f), butterworthQ));
}

void KestrinEngine::setLowCut (float hz)
{
    if (std::isnan (hz))
        return;

    const auto f = juce::jlimit (20.0f, 500.0f, hz);

    if (f == lowCutFrequency)
        return;

    lowCutFrequency = f;
    lowCutFilter.design (Design::makeHighPass (sampleRate, limitCorner (f), butterworthQ));
}

void KestrinEngine::setSubProtection (bool enabled)
{
    if (enabled == subProtectionEnabled)
        return;

    // The split filters keep running; the switch fades between the split and the whole signal.
    subProtectionEnabled = enabled;
    subFade.setTargetValue (enabled ? 1.0f : 0.0f);
}

void KestrinEngine::setBypass (bool bypassed)
{
    bypassFade.setTargetValue (bypassed ? 1.0f : 0.0f);
}

//==============================================================================

namespace
{
// One frame's left and right in lanes 0 and 1 (a mono block passes its one channel as both),
// and back for the channels in use.
Float4 loadFrame (const float* left, const float* right, int i) noexcept
{
    return Float4 { left[i], right[i], 0.0f, 0.0f };
}

void storeFrame (Float4 frame, float* const* channels, int numChannels, int i) noexcept
{
    channels[0][i] = frame[0];

    if (numChannels > 1)
        channels[1][i] = frame[1];
}

// The two channels' recursive state in lanes 0 and 1, and back for the channels in use.
Float4 loadState (const float (&state)[2]) noexcept
{
    return Float4 { state[0], state[1], 0.0f, 0.0f };
}

void storeState (Float4 lanes, float (&state)[2], int numChannels) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        state[ch] = lanes[ch];
}

// A memoryless curve and its output scale over every sample; inlined into each
// processor-specific build of the saturation, so it vectorises for that processor.
template <typename Curve>
[[gnu::always_inline]] inline void shapeScaled (const Curve& curve, float* const* channels, int numChannels,
                                                int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = curve (channels[ch][i]) * curve.scale;
}
} // namespace

float KestrinEngine::applySaturation (float input, float drive, SaturationType type, int channel)
{
    const int c = channel == 0 ? 0 : 1;

    switch (type)
    {
        case Tape:
        {
            const Kestrin::Curves::Tape curve (drive);
            return curve (input, tapeLag[c], tapeSmooth[c]) * curve.scale;
        }

        case Tube:
        {
            const Kestrin::Curves::Tube curve (drive);
            return tubeHighpass.processSample (c, curve (input, tubeBias[c])) * curve.scale;
        }

        case Transistor:
        {
            const Kestrin::Curves::Transistor curve (drive);
            return curve (input) * curve.scale;
        }

        case Diode:
        {
            const Kestrin::Curves::Diode curve (drive);
            return curve (input) * curve.scale;
        }

        default:
            return input;
    }
}

KESTRIN_VECTOR_CLONES void KestrinEngine::saturateBlock (SaturationType type, float drive, float* const* channels,
                                                         int numChannels, int numSamples) noexcept
{
    // Each curve runs its memoryless part as a vectorised pass per channel; what has memory
    // (tape smoothers, tube bias and DC blocker) follows as a short recursion.
    switch (type)
    {
        case Tape:
        {
            const Kestrin::Curves::Tape curve (drive);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = curve.shape (channels[ch][i]);

            smoothenTape (curve, channels, numChannels, numSamples);
            break;
        }

        case Tube:
        {
            const Kestrin::Curves::Tube curve (drive);

            findTubeDrivePoints (curve, channels, numChannels, numSamples);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* samples = channels[ch];
                const auto* drivePoints = curveScratch.getReadPointer (ch);

                for (int i = 0; i < numSamples; ++i)
                    samples[i] = curve.shape (drivePoints[i], samples[i]);
            }

            blockTubeDc (curve.scale, channels, numChannels, numSamples);
            break;
        }

        case Transistor:
            shapeScaled (Kestrin::Curves::Transistor (drive), channels, numChannels, numSamples);
            break;

        case Diode:
            shapeScaled (Kestrin::Curves::Diode (drive), channels, numChannels, numSamples);
            break;

        default:
            break;
    }
}

void KestrinEngine::smoothenTape (const Kestrin::Curves::Tape& curve, float* const* channels, int numChannels,
                                  int numSamples) noexcept
{
    Float4 lag = loadState (tapeLag), smooth = loadState (tapeSmooth);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (curve.smoothen (loadFrame (channels[0], right, i), lag, smooth) * curve.scale, channels, numChannels, i);

    storeState (lag, tapeLag, numChannels);
    storeState (smooth, tapeSmooth, numChannels);
}

void KestrinEngine::findTubeDrivePoints (const Kestrin::Curves::Tube& curve, float* const* channels, int numChannels,
                                         int numSamples) noexcept
{
    // Two samples of each channel per step, [left n, left n+1, right n, right n+1], with the
    // second sample's bias written in terms of the bias before the first: the recursion, which
    // bounds this loop, then takes one step for two samples. (The oversampled count is even.)
    using Tube = Kestrin::Curves::Tube;
    constexpr float keep = Tube::biasKeep, take = Tube::biasTake;
    const Float4 keepOverSteps { keep, keep * keep, keep, keep * keep };
    Float4 previous { tubeBias[0], tubeBias[0], tubeBias[1], tubeBias[1] };
    auto* const* drivePoints = curveScratch.getArrayOfWritePointers();
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; i += 2)
    {
        const Float4 x = FloatLanes::loadPairs (channels[0] + i, right + i);
        const Float4 taken = take * x;
        const Float4 bias = keepOverSteps * previous + (taken + keep * __builtin_shufflevector (taken, Float4 {}, 4, 0, 4, 2));
        previous = __builtin_shufflevector (bias, bias, 1, 1, 3, 3);
        FloatLanes::storePairs (curve.drivePointWithBias (x, bias), drivePoints[0] + i, drivePoints[numChannels - 1] + i);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        tubeBias[ch] = previous[2 * ch];
}

KESTRIN_VECTOR_CLONES void KestrinEngine::blockTubeDc (float scale, float* const* channels, int numChannels, int numSamples) noexcept
{
    BiquadLanes highpass (tubeHighpass, nullptr, numChannels);
    const float* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
        storeFrame (highpass.process (loadFrame (channels[0], right, i)) * scale, channels, numChannels, i);
}

//==============================================================================
KESTRIN_VECTOR_CLONES void KestrinEngine::runBandSplit (int numChannels, int numSamples) noexcept
{
    const auto* const* dry = dryBuffer.getArrayOfReadPointers();
    auto* const* sub = subBuffer.getArrayOfWritePointers();
    auto* const* wet = saturationBuffer.getArrayOfWritePointers();

    // Both split filters run whether or not protection is on, and switching it fades from
    // one to the other, so it never clicks. (Mono fills the right's scratch too.)
    {
        BiquadLanes lowpass (splitLowpass, nullptr, numChannels), highpass (splitHighpass, nullptr, numChannels);
        const bool fading = subFade.isSmoothing();
        const float restingShare = subFade.getTargetValue();
        const float* dryRight = dry[numChannels - 1];

        for (int i = 0; i < numSamples; ++i)
        {
            const Float4 x = loadFrame (dry[0], dryRight, i);
            const Double4 wide = __builtin_convertvector (x, Double4), lowWide = lowpass.process (wide);
            const Float4 low = __builtin_convertvector (lowWide, Float4);
            const Float4 high = __builtin_convertvector (highpass.process (wide - lowWide), Float4);
            const float share = fading ? subFade.getNextValue() : restingShare;
            const Float4 toSaturate = share == 1.0f ? high : (share == 0.0f ? x : x + share * (high - x));
            const Float4 subBand = share * low;
            for (int ch = 0; ch < 2; ++ch)
            {
                sub[ch][i] = subBand[ch];
                wet[ch][i] = toSaturate[ch];
            }
        }
    }

    // The warmth stage's 200 Hz low band and 800 Hz band of the signal to saturate, left and
    // right side by side, in a pass of their own: one long chain per sample would stall.
    BiquadLanes warmthBands (warmthLowpass, &warmthBandpass, numChannels);
    auto* const* bands = warmthBandsBuffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 band = warmthBands.process (Float4 { wet[0][i], wet[1][i], wet[0][i], wet[1][i] });

        for (int ch = 0; ch < 2; ++ch)
        {
            bands[2 * ch][i] = band[ch];
            bands[2 * ch + 1][i] = band[2 + ch];
        }
    }
}

namespace
{
// The warmth stage's values per sample: read from an array while the warmth moves, one
// value for the whole block while it rests.
struct PerSample
{
    const float* values;
    float operator[] (int i) const noexcept { return values[i]; }
};

struct Constant
{
    float value;
    float operator[] (int) const noexcept { return value; }
};

void warmthAt (float v, float& w, float& g, float& normaliser) noexcept
{
    w = std::pow (v, 1.4f);
    g = juce::Decibels::decibelsToGain (14.0f * w);
    const float t = Kestrin::FastMath::tanh (g);
    normaliser = t > 0.0001f ? 0.98f / t : 1.0f;
}

// Inlined into each processor-specific build of the warmth stage, so its loops vectorise
// for that processor.
template <typename Values>
[[gnu::always_inline]] inline void shapeWarmth (const float* dry, float* shaped, const float* midBand, int numSamples,
                                                Values blend, Values drive) noexcept
{
    // The shaped copy replaces the low band once that is used up; at (near) zero warmth
    // the shelves still run, on the dry sample, to keep their state.
    for (int i = 0; i < numSamples; ++i)
    {
        const float warm = Kestrin::Curves::warmth (dry[i], shaped[i], midBand[i], blend[i], drive[i]);
        shaped[i] = blend[i] < warmthSkipThreshold ? dry[i] : warm;
    }
}

template <typename Values>
[[gnu::always_inline]] inline void blendWarmth (float* samples, const float* shaped, int numSamples, Values blend,
                                                Values scale) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = blend[i];
        const float blended = samples[i] + w * (shaped[i] * scale[i] - samples[i]);
        samples[i] = w < warmthSkipThreshold ? samples[i] : blended;
    }
}
} // namespace

KESTRIN_VECTOR_CLONES void KestrinEngine::runWarmthStage (int numChannels, int numSamples, bool wetPathIdle) noexcept
{
    // While bypassed the filters keep running, so that the stage resumes without a jump.
    const bool bypass = wetPathIdle;

    if (bypass)
        driveSmoothed.skip (numSamples);

    auto* const* x = saturationBuffer.getArrayOfWritePointers();
    auto* const* bands = warmthBandsBuffer.getArrayOfWritePointers();

    if (warmthSmoothed.isSmoothing())
    {
        auto* blend = controlBuffer.getWritePointer (warmthBlendChannel);
        auto* drive = controlBuffer.getWritePointer (warmthDriveChannel);
        auto* scale = controlBuffer.getWritePointer (warmthScaleChannel);

        for (int i = 0; i < numSamples; ++i)
            warmthAt (warmthSmoothed.getNextValue(), blend[i], drive[i], scale[i]);

        for (int ch = 0; ch < numChannels; ++ch)
            shapeWarmth (x[ch], bands[2 * ch], bands[2 * ch + 1], numSamples, PerSample { blend }, PerSample { drive });

        runWarmthShelves (numChannels, numSamples);

        if (! bypass)
            for (int ch = 0; ch < numChannels; ++ch)
                blendWarmth (x[ch], bands[2 * ch], numSamples, PerSample { blend }, PerSample { scale });

        return;
    }

    float blend, drive, scale;
    warmthAt (warmthSmoothed.getNextValue(), blend, drive, scale);
    const bool resting = blend < warmthSkipThreshold; // then the stage passes the signal as it is

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (resting)
            juce::FloatVectorOperations::copy (bands[2 * ch], x[ch], numSamples);
        else
            shapeWarmth (x[ch], bands[2 * ch], bands[2 * ch + 1], numSamples, Constant { blend }, Constant { drive });
    }

    runWarmthShelves (numChannels, numSamples);

    if (! bypass && ! resting)
        for (int ch = 0; ch < numChannels; ++ch)
            blendWarmth (x[ch], bands[2 * ch], numSamples, Constant { blend }, Constant { scale });
}

KESTRIN_VECTOR_CLONES void KestrinEngine::runWarmthShelves (int numChannels, int numSamples) noexcept
{
    // Both channels' shaped copies side by side (a mono block shelves the right's scratch too).
    BiquadLanes low (lowShelf, nullptr, numChannels), high (highShelf, nullptr, numChannels);
    auto* const* bands = warmthBandsBuffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const Float4 shelved = __builtin_convertvector (
            high.process (low.process (__builtin_convertvector (loadFrame (bands[0], bands[2], i), Double4))), Float4);
        bands[0][i] = shelved[0];
        bands[2][i] = shelved[1];
    }
}

void KestrinEngine::runSaturationStage (int numChannels, int numSamples) noexcept
{
    auto* const* upsampled = oversampling.processSamplesUp (saturationBuffer.getArrayOfReadPointers(), numChannels, numSamples);
    const int numUpsampled = 2 * numSamples;

    const float start = driveSmoothed.getCurrentValue();
    const float end = driveSmoothed.getTargetValue();
    const bool fading = typeCrossfade < 1.0f;
    float* channels[2] = { upsampled[0], upsampled[1] };

    if (start == end)
    {
        // The drive rests: one shape for the whole block, and curves run block by block.
        if (end >= driveSkipThreshold)
        {
            const float shapedDrive = shapeDrive (end);
            float* previous[2] = { fadeBuffer.getWritePointer (0), fadeBuffer.getWritePointer (1) };

            if (fading)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::copy (previous[ch], channels[ch], numUpsampled);

                saturateBlock (previousSaturationType, shapedDrive, previous, numChannels, numUpsampled);
            }

            saturateBlock (saturationType, shapedDrive, channels, numChannels, numUpsampled);

            if (fading)
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int s = 0; s < numUpsampled; ++s)
                        channels[ch][s] = previous[ch][s] + typeCrossfade * (channels[ch][s] - previous[ch][s]);
        }
    }
    else
    {
        // The drive moves: a linear ramp over the oversampled block, shaped sample by sample.
        const float step = (end - start) / (float) juce::jmax (numUpsampled, 1);
        float d = start;

        for (int s = 0; s < numUpsampled; ++s)
        {
            d += step;

            if (d < driveSkipThreshold)
                continue;

            const float shapedDrive = shapeDrive (d);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = channels[ch][s];
                float y = applySaturation (x, shapedDrive, saturationType, ch);

                if (fading)
                {
                    const float yp = applySaturation (x, shapedDrive, previousSaturationType, ch);
                    y = yp + typeCrossfade * (y - yp);
                }

                channels[ch][s] = y;
            }
        }
    }

    oversampling.processSamplesDown (saturationBuffer.getArrayOfWritePointers(), numChannels, numSamples);
    driveSmoothed.setCurrentAndTargetValue (end);
}

// Inlined into each processor-specific build of runMixAndOutput.
template <typename Values>
[[gnu::always_inline]] inline void KestrinEngine::mixAndCut (float* const* out, int numChannels, int numSamples,
                                                             Values wetShare, Values gain) noexcept
{
    // The dry share and the sub band go through the oversampler's filters together (they are
    // linear), so that they meet the saturated signal in phase. While fully bypassed the wet
    // share is 0 and the saturation buffer holds the (finite) split signal, which then adds
    // nothing. (Separate passes: one loop for everything makes each frame's chain too long
    // for the processor to overlap frames.)
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* dry = dryBuffer.getReadPointer (ch);
        const auto* sub = subBuffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[ch][i] = (1.0f - wetShare[i]) * dry[i] + wetShare[i] * sub[i];
    }

    oversampling.processRoundTrip (out, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* wet = saturationBuffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[ch][i] += wetShare[i] * wet[i];
    }

    BiquadLanes lowCut (lowCutFilter, nullptr, numChannels), highCut (highCutFilter, nullptr, numChannels);
    const float* right = out[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const Double4 cut = highCut.process (lowCut.process (__builtin_convertvector (loadFrame (out[0], right, i), Double4)));
        storeFrame (gain[i] * __builtin_convertvector (cut, Float4), out, numChannels, i);
    }
}

KESTRIN_VECTOR_CLONES void KestrinEngine::runMixAndOutput (float* const* out, int numChannels, int numSamples) noexcept
{
    // Bypass is the mix at 0 and the gain at 1: fading it fades both.
    if (mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing() || bypassFade.isSmoothing())
    {
        auto* wetShares = controlBuffer.getWritePointer (wetShareChannel);
        auto* gains = controlBuffer.getWritePointer (gainChannel);

        for (int i = 0; i < numSamples; ++i)
        {
            const float bypassed = bypassFade.getNextValue();
            wetShares[i] = mixSmoothed.getNextValue() * (1.0f - bypassed);
            gains[i] = (1.0f - bypassed) * outputGainSmoothed.getNextValue() + bypassed;
        }

        mixAndCut (out, numChannels, numSamples, PerSample { wetShares }, PerSample { gains });
    }
    else
    {
        const float bypassed = bypassFade.getNextValue();
        const float wetShare = mixSmoothed.getNextValue() * (1.0f - bypassed);
        const float gain = (1.0f - bypassed) * outputGainSmoothed.getNextValue() + bypassed;
        mixAndCut (out, numChannels, numSamples, Constant { wetShare }, Constant { gain });
    }
}

void KestrinEngine::guardOutput (float* const* out, int numChannels, int numSamples, float (&peaks)[2]) noexcept
{
    float slicePeaks[2] {};
    bool healthy = true;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        slicePeaks[ch] = healthyPeak (out[ch], numSamples);
        healthy &= slicePeaks[ch] >= 0.0f;
    }

    if (! healthy)
    {
        // Something (a huge input, say) has driven the state to infinity or NaN: start again
        // from silence instead of passing it on, so the next block is clean.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (out[ch], numSamples);

        reset();
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        peaks[ch] = std::max (peaks[ch], slicePeaks[ch]);
}

void KestrinEngine::process (juce::AudioBuffer<float>& buffer, bool bypass)
{
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numBufferChannels < 1 || numSamples < 1)
        return;

    const int numChannels = juce::jmin (numBufferChannels, 2);
    juce::ScopedNoDenormals noDenormals;

    // Bad samples from the host never reach a filter, the oversampler or the meters.
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (numChannels - 1) };
    float inputPeaks[2] {};

    for (int ch = 0; ch < numChannels; ++ch)
        inputPeaks[ch] = silenceNonFinite (channels[ch], numSamples);

    inputLevelLeft.store (inputPeaks[0]);
    inputLevelRight.store (inputPeaks[1]);

    setBypass (bypass);

    // Hosts may send more than they promised; slices of the prepared size need no new memory.
    float outputPeaks[2] {};

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = juce::jmin (maxBlockSize, numSamples - start);
        float* slice[2] = { channels[0] + start, channels[1] + start };
        processSlice (slice, numChannels, length);
        guardOutput (slice, numChannels, length, outputPeaks);
    }

    outputLevelLeft.store (outputPeaks[0]);
    outputLevelRight.store (outputPeaks[1]);
}

void KestrinEngine::processSlice (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (ch), channels[ch], numSamples);

    // The crossfade clock runs on input samples, in bypass too; the saturation stage then
    // uses the position reached at the end of the slice.
    if (typeCrossfade < 1.0f)
    {
        const float crossfadeStep = 1.0f / juce::jmax (crossfadeSeconds * (float) sampleRate, 1.0f);

        for (int i = 0; i < numSamples && typeCrossfade < 1.0f; ++i)
            typeCrossfade = juce::jmin (1.0f, typeCrossfade + crossfadeStep);
    }

    // Fully bypassed, the curves and the oversampler rest and keep their state.
    const bool wetPathNeeded = bypassFade.isSmoothing() || bypassFade.getTargetValue() < 1.0f;

    runBandSplit (numChannels, numSamples);
    runWarmthStage (numChannels, numSamples, ! wetPathNeeded);

    if (wetPathNeeded)
        runSaturationStage (numChannels, numSamples);

    runMixAndOutput (channels, numChannels, numSamples);
}
