/*
 * Mixes the dry and saturated signals and applies the output filters and gain. In each block,
 * beginBlock writes the dry share and the sub band into the output and prepares the control
 * values. The caller may then claim a quality's dry side through takeDrySide and run it beside
 * that quality's saturation. finishBlock runs any dry side still pending, adds the wet signal,
 * blends in an outgoing quality during a change, and applies the low cut, high cut and output
 * gain. beginBlock must come before takeDrySide and finishBlock in every block, because it clears
 * which dry sides are done and records the samples they act on.
 */
#include "MixStage.h"

#include "ControlValues.h"
#include "Easing.h"
#include "FilterDesign.h"

#include <algorithm>
#include <vector>

namespace Kestrin
{
namespace
{
// At 48 kHz the 20 ms ramps, warm-up and glide come to 960 samples, and the 8 ms fades come to
// 384.
constexpr double mixRampSeconds = 0.02;
constexpr double gainRampSeconds = 0.02;
constexpr double bypassFadeSeconds = 0.008;
constexpr double qualityWarmUpSeconds = 0.02;
constexpr double qualityFadeSeconds = 0.008;
constexpr double cutGlideSeconds = 0.02;
} // namespace

void MixStage::prepare (double newSampleRate, int newMaxBlockSize)
{
    using namespace FilterDesign;
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    mix.reset (sampleRate, mixRampSeconds);
    outputGain.reset (sampleRate, gainRampSeconds);
    bypassFade.reset (sampleRate, bypassFadeSeconds);
    qualityFade.reset (sampleRate, qualityFadeSeconds);
    // Rounded up and never less than one sample, so every change has a warm-up: at 44.1 kHz this
    // is 882 samples.
    warmUpSamples = juce::jmax (1, (int) std::ceil (qualityWarmUpSeconds * sampleRate));
    highCut.design (Make::makeLowPass (sampleRate, limitCorner (highCutFrequency, sampleRate), butterworthQ));
    lowCut.design (Make::makeHighPass (sampleRate, limitCorner (lowCutFrequency, sampleRate), butterworthQ));
    controls.setSize (numControlChannels, maxBlockSize, false, false, true);
    controls.clear();
    outgoing.setSize (2, maxBlockSize, false, false, true);
    outgoing.clear();

    // Each dry side is prepared before its latency is measured, because measureLatency runs an
    // impulse through it in slices of the maxBlockSize set above.
    for (int q = 0; q < numQualities; ++q)
    {
        const auto& design = Qualities::designs[(size_t) q];
        drySides[(size_t) q].prepare (design, maxBlockSize);
        latencies[(size_t) q] = measureLatency (static_cast<Quality> (q));
    }

    // Any change in flight is dropped, so the requested quality plays from the start.
    quality = outgoingQuality = requestedQuality;
    changingQuality = false;
}

void MixStage::reset() noexcept
{
    for (auto& drySide : drySides)
        drySide.reset();

    lowCut.reset();
    highCut.reset();
    // The bypass fade lands on its target, so a reset never leaves a fade half done.
    bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());

    // A change in progress ends at once.
    quality = outgoingQuality = requestedQuality;
    changingQuality = false;
}

void MixStage::jumpToTargets() noexcept
{
    for (auto* smoother : { &mix, &outputGain })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());

    lowCut.finishGlide();
    highCut.finishGlide();
}

void MixStage::jumpToQuality() noexcept
{
    // Only a dry side that takes over is cleared; the one already playing keeps its state.
    if (quality != requestedQuality)
        drySides[(size_t) requestedQuality].reset();

    quality = outgoingQuality = requestedQuality;
    changingQuality = false;
}

bool MixStage::beginQualityChange() noexcept
{
    // A request made during a change is not lost: requestedQuality stays set, and a later call
    // starts it once the current change has ended.
    if (changingQuality || requestedQuality == quality)
        return false;

    outgoingQuality = quality;
    quality = requestedQuality;
    changingQuality = true;
    // The new quality's blend stays at 0 for warmUpSamples samples, then fades in through
    // fillQualityBlend.
    warmUpLeft = warmUpSamples;
    qualityFade.setCurrentAndTargetValue (0.0f);
    drySides[(size_t) quality].reset();
    return true;
}

int MixStage::measureLatency (Quality q)
{
    // The output lines up best with the input, in the least-squares sense, when shifted back
    // to the peak of the common path's response; the peak moves later with the rate as the
    // 20 kHz corner moves down the band. Leaves the dry side's state cleared.
    using namespace FilterDesign;
    constexpr int length = 1024;
    std::vector<float> response ((size_t) length, 0.0f);
    response[0] = 1.0f;
    auto& drySide = drySides[(size_t) q];

    drySide.reset();

    // The impulse goes through in slices no longer than the prepared block size: with 512, that is
    // two slices of 512.
    for (int start = 0; start < length; start += maxBlockSize)
    {
        float* slice[1] = { response.data() + start };
        drySide.processRoundTrip (slice, 1, juce::jmin (maxBlockSize, length - start));
    }

    // Cleared again, so the measurement leaves nothing behind in the state that plays.
    drySide.reset();

    BiquadPair low, high;
    low.design (Make::makeHighPass (sampleRate, limitCorner (20.0, sampleRate), butterworthQ));
    high.design (Make::makeLowPass (sampleRate, limitCorner (20000.0, sampleRate), butterworthQ));

    // Channel 0 of two fresh biquad pairs, low cut first and high cut second, in the same order as
    // the output path.
    for (auto& sample : response)
        sample = high.processSample (0, low.processSample (0, sample));

    // Compared by magnitude, so a negative peak counts; on a tie the first index wins, and that
    // index in samples is the latency.
    const auto peak = std::max_element (response.begin(), response.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    return (int) std::distance (response.begin(), peak);
}

//==============================================================================
void MixStage::setMix (float percent)
{
    if (std::isnan (percent))
        return; // a misbehaving host: keep the last valid value

    // Percent becomes a share: 50 gives 0.5, and anything past 100 gives 1.
    mix.setTargetValue (juce::jlimit (0.0f, 1.0f, percent / 100.0f));
}

void MixStage::setOutputGain (float decibels)
{
    if (std::isnan (decibels))
        return;

    // +6 dB gives a gain of about 1.995; requests outside ±24 dB are clamped to the edge.
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (juce::jlimit (-24.0f, 24.0f, decibels)));
}

void MixStage::setHighCut (float hz)
{
    // The high cut is limited to 1 kHz to 20 kHz and the low cut to 20 Hz to 500 Hz.
    retuneCut (highCut, highCutFrequency, hz, 1000.0f, 20000.0f, &FilterDesign::Make::makeLowPass);
}

void MixStage::setLowCut (float hz)
{
    retuneCut (lowCut, lowCutFrequency, hz, 20.0f, 500.0f, &FilterDesign::Make::makeHighPass);
}

void MixStage::retuneCut (BiquadPair& filter, float& corner, float hz, float lowest, float highest, CutDesign design) noexcept
{
    if (std::isnan (hz))
        return;

    const auto f = juce::jlimit (lowest, highest, hz);

    // An unchanged corner starts no glide, so a host repeating a value does not restart one.
    if (f == corner)
        return;

    // Retuned in place, gliding there: the state carries on, nothing is allocated.
    corner = f;
    // The glide lasts ceil(0.02 × rate) samples; the design gets the corner limited for the rate,
    // while corner keeps the clamped request.
    filter.glideTo (design (sampleRate, FilterDesign::limitCorner (f, sampleRate), FilterDesign::butterworthQ),
                    (int) std::ceil (cutGlideSeconds * sampleRate));
}

void MixStage::setBypass (bool bypassed)
{
    bypassFade.setTargetValue (bypassed ? 1.0f : 0.0f);
}

//==============================================================================
void MixStage::fillQualityBlend (int numSamples) noexcept
{
    // Silent warm-up first, then the fade; the change ends with the block that completes it.
    auto* blend = controls.getWritePointer (qualityBlendChannel);
    int i = 0;

    // The warm-up can span blocks: with 960 warm-up samples and 512-sample blocks, the first block
    // is all 0 and the second has 448 zeros before the fade starts.
    for (; i < numSamples && warmUpLeft > 0; ++i, --warmUpLeft)
        blend[i] = 0.0f;

    // The fade's target is set only once a sample of this block lies past the warm-up, so the 8 ms
    // fade begins right there.
    if (i < numSamples && qualityFade.getTargetValue() < 1.0f)
        qualityFade.setTargetValue (1.0f);

    for (; i < numSamples; ++i)
        blend[i] = easeInAndOut (qualityFade.getNextValue());
}

// Inlined into each processor-specific build of the two halves of a block. Separate passes:
// one loop for everything makes each frame's chain too long for the processor to overlap frames.
template <typename Values>
[[gnu::always_inline]] inline void MixStage::mixDrySide (float* const* out, const float* const* dry, const float* const* sub,
                                                         int numChannels, int numSamples, Values wetShare,
                                                         Values wetGain) noexcept
{
    // The dry share and the sub band, which comes in with the wet signal at its share times the
    // Auto Gain: `wetGain`.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            out[ch][i] = (1.0f - wetShare[i]) * dry[ch][i] + wetGain[i] * sub[ch][i];

    // The outgoing quality gets its own copy of the dry mix, because out will go through the new
    // quality's dry side.
    if (changingQuality)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (outgoing.getWritePointer (ch), out[ch], numSamples);
}

template <typename Values>
[[gnu::always_inline]] inline void MixStage::addWetAndCut (float* const* out, const float* const* saturated,
                                                           const float* const* outgoingSaturated, int numChannels, int numSamples,
                                                           Values wetGain, Values gain) noexcept
{
    // While fully bypassed the wet share is 0, so the (finite) saturated buffer adds nothing.
    float* other[2] = { outgoing.getWritePointer (0), outgoing.getWritePointer (1) };

    // Skipped when takeDrySide has already handed this dry side to the saturation, which ran it on
    // these same samples.
    if (! drySideDone[(size_t) quality])
        drySides[(size_t) quality].processRoundTrip (out, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            out[ch][i] += wetGain[i] * saturated[ch][i];

    if (changingQuality)
    {
        if (! drySideDone[(size_t) outgoingQuality])
            drySides[(size_t) outgoingQuality].processRoundTrip (other, numChannels, numSamples);

        const auto* blend = controls.getReadPointer (qualityBlendChannel);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // Once faded in, the new output exactly, wherever the block ends.
                const float old = other[ch][i] + wetGain[i] * outgoingSaturated[ch][i];
                // At blend 1 the new output passes through untouched rather than through old +
                // (out − old), which could round differently.
                out[ch][i] = blend[i] < 1.0f ? old + blend[i] * (out[ch][i] - old) : out[ch][i];
            }
        }
    }

    // The low cut and the high cut side by side, the high cut a few frames behind.
    using namespace FloatLanes;
    const float* right = out[numChannels - 1];
    // Both channels are read as one frame and filtered in double precision; a mono block reads its
    // one channel twice.
    const auto input = [&] (int i) { return __builtin_convertvector(loadFrame (out[0], right, i), Double4); };
    // The output gain, per sample or constant, is applied after both cuts.
    const auto output = [&] (Double4 cut, int i)
    { storeFrame (gain[i] * __builtin_convertvector(cut, Float4), out, numChannels, i); };
    runInSeries (lowCut, highCut, numChannels, numSamples, input, output);
}

KESTRIN_VECTOR_CLONES void MixStage::beginBlock (float* const* out, const float* const* dry, const float* const* sub,
                                                 const ControlBlock& autoGain, int numChannels, int numSamples) noexcept
{
    if (changingQuality)
        fillQualityBlend (numSamples);

    drySideDone.fill (false);
    drySideSamples[0] = out[0];
    drySideSamples[1] = out[numChannels - 1];
    // When nothing moves, a single value for the whole block replaces the per-sample arrays.
    controlsMove = mix.isSmoothing() || outputGain.isSmoothing() || bypassFade.isSmoothing() || autoGain.isMoving();

    if (controlsMove)
    {
        auto* wetShares = controls.getWritePointer (wetShareChannel);
        auto* wetGains = controls.getWritePointer (wetGainChannel);
        auto* gains = controls.getWritePointer (gainChannel);

        // On a copy of the bypass fade, which stays in registers through the loop.
        auto bypassing = bypassFade;

        for (int i = 0; i < numSamples; ++i)
        {
            const float bypassed = easeInAndOut (bypassing.getNextValue());
            wetShares[i] = mix.getNextValue() * (1.0f - bypassed);
            wetGains[i] = wetShares[i] * autoGain[i];
            // Fully bypassed (1), the gain is 1 and the wet share is 0 whatever the mix and output
            // gain; half way, it is 0.5 × gain + 0.5.
            gains[i] = (1.0f - bypassed) * outputGain.getNextValue() + bypassed;
        }

        bypassFade = bypassing;

        mixDrySide (out, dry, sub, numChannels, numSamples, PerSample { wetShares }, PerSample { wetGains });
    }
    else
    {
        // No control is smoothing here, so one step of each gives the value for every sample of
        // the block.
        const float bypassed = bypassFade.getNextValue();
        const float wetShare = mix.getNextValue() * (1.0f - bypassed);
        restingGain = (1.0f - bypassed) * outputGain.getNextValue() + bypassed;
        restingWetGain = wetShare * autoGain.resting;
        mixDrySide (out, dry, sub, numChannels, numSamples, Constant { wetShare }, Constant { restingWetGain });
    }
}

MixStage::DrySide MixStage::takeDrySide (Quality q) noexcept
{
    // Standard's round trip runs both ways in one vector already; the deeper ones gain by going
    // up and down beside their saturation.
    const bool inUse = q == quality || (changingQuality && q == outgoingQuality);

    // An empty DrySide tells the caller to leave the work to finishBlock: this happens for
    // qualities that don't average curves, for ones already taken this block, and for ones not
    // playing.
    if (! Qualities::designOf (q).averagesCurves || drySideDone[(size_t) q] || ! inUse)
        return {};

    drySideDone[(size_t) q] = true;

    if (q == quality)
        return { &drySides[(size_t) q], drySideSamples };

    // The outgoing quality works on the copy that mixDrySide put in outgoing.
    outgoingSamples[0] = outgoing.getWritePointer (0);
    outgoingSamples[1] = outgoing.getWritePointer (1);
    return { &drySides[(size_t) q], outgoingSamples };
}

KESTRIN_VECTOR_CLONES void MixStage::finishBlock (float* const* out, const float* const* saturated,
                                                  const float* const* outgoingSaturated, int numChannels, int numSamples) noexcept
{
    if (controlsMove)
        addWetAndCut (out, saturated, outgoingSaturated, numChannels, numSamples,
                      PerSample { controls.getReadPointer (wetGainChannel) },
                      PerSample { controls.getReadPointer (gainChannel) });
    else
        addWetAndCut (out, saturated, outgoingSaturated, numChannels, numSamples, Constant { restingWetGain },
                      Constant { restingGain });

    // The change ends only after the warm-up and a fade that has reached 1; from the next block
    // on, the outgoing dry side and its blend are no longer run.
    if (changingQuality && warmUpLeft == 0 && ! qualityFade.isSmoothing() && qualityFade.getCurrentValue() >= 1.0f)
        changingQuality = false;
}

} // namespace Kestrin
