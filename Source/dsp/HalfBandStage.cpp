/*
 * A polyphase half-band oversampler by two, one per Design. Each way, up and down, is a direct and
 * a delayed chain of first-order allpass sections, designed once in the constructor. Around each
 * block, HalfBandLanes vectors load the chains' coefficients and per-channel state, run them, and
 * write the state back. Upsampling writes two samples per input frame into the internal buffer;
 * downsampling reads them back and halves the sum of each frame's direct output and the previous
 * frame's delayed output. The Alongside methods run two stages of one design in one wider vector,
 * and processRoundTrip goes up and down in place without the buffer.
 */
#include "HalfBandStage.h"

#include "FloatLanes.h"

namespace Kestrin
{
template <typename Design>
void HalfBandStage<Design>::Path::design (float normalisedTransitionWidth, float stopbandAmplitudedB)
{
    // Each section's first coefficient is taken as its alpha; the lane Paths rebuild the rest from
    // it.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        normalisedTransitionWidth, stopbandAmplitudedB);

    // The direct path's sections, then the delayed path's after its pure delay.
    numStages = 0;

    // The direct sections come first because the Path constructors read the delayed chain's stage
    // s at alpha[Direct + s]. maxStages caps both loops, so a longer design is cut short; the
    // constructor's assertions catch that.
    for (int i = 0; i < structure.directPath.size() && numStages < maxStages; ++i)
        coefficients[numStages++] = structure.directPath.getObjectPointer (i)->coefficients[0];

    directStages = numStages;

    // Index 0 of the delayed path is its pure delay, not an allpass, so the loop starts at 1. The
    // delay is realised by downDelay and by the up lanes' interleaving.
    for (int i = 1; i < structure.delayedPath.size() && numStages < maxStages; ++i)
        coefficients[numStages++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];
}

template <typename Design>
void HalfBandStage<Design>::State::clear() noexcept
{
    // Both ways' chains, both channels, every stage.
    for (auto* paths : { &up, &down })
        for (auto& channel : *paths)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    downDelay[0] = downDelay[1] = 0.0f;
}

template <typename Design>
void HalfBandStage<Design>::State::snapToZero() noexcept
{
    // Only the allpass states are flushed. downDelay holds last frame's output, which is
    // overwritten next block anyway.
    for (auto* paths : { &up, &down })
        for (auto& channel : *paths)
            for (auto& value : channel)
                juce::dsp::util::snapToZero (value);
}

//==============================================================================
template <typename Design>
HalfBandStage<Design>::HalfBandStage()
{
    // The section counts must match the Design's constants, since UpPath and DownPath fix their
    // stage counts at compile time from them.
    up.design (Design::transitionUp, Design::stopbandUp);
    down.design (Design::transitionDown, Design::stopbandDown);
    jassert (up.directStages == Design::upDirect && up.numStages == Design::upTotal);
    jassert (down.directStages == Design::downDirect && down.numStages == Design::downTotal);
}

template <typename Design>
void HalfBandStage<Design>::initProcessing (int maxSamplesBeforeOversampling)
{
    // Two channels at twice the block length, because each input frame yields two oversampled
    // samples. At least one frame is kept, so a zero size still allocates.
    buffer.setSize (2, 2 * std::max (1, maxSamplesBeforeOversampling), false, false, true);
    reset();
}

template <typename Design>
void HalfBandStage<Design>::reset() noexcept
{
    state.clear();
    buffer.clear();
}

template <typename Design>
KESTRIN_VECTOR_CLONES float* const* HalfBandStage<Design>::processSamplesUp (const float* const* input, int numChannels,
                                                                             int numSamples) noexcept
{
    auto* const* out = buffer.getArrayOfWritePointers();
    const float* left = input[0];
    // A mono block feeds its one channel as right too. writeBack keeps only numChannels channels,
    // so the copy's state is dropped.
    const float* right = input[numChannels > 1 ? 1 : 0];
    UpPath path (up.coefficients, state.up);

    // The lanes come out as [left even, left odd, right even, right odd]. They are stored as
    // adjacent pairs, so out[0][2i] and out[0][2i+1] are left's two high-rate samples for input
    // frame i.
    for (int i = 0; i < numSamples; ++i)
        FloatLanes::storePairs (HalfBandLanes::upsample (path, left[i], right[i]), out[0] + 2 * i, out[1] + 2 * i);

    path.writeBack (state.up, numChannels);
    return out;
}

template <typename Design>
KESTRIN_VECTOR_CLONES void HalfBandStage<Design>::processSamplesDown (float* const* output, int numChannels,
                                                                      int numSamples) noexcept
{
    const auto* const* in = buffer.getArrayOfReadPointers();
    DownPath path (down.coefficients, state.down);
    // Only lanes 1 and 3, the delayed outputs of the last frame, feed the sum. Lanes 0 and 2 start
    // at zero and only reach sum lanes that are never read.
    Float4 previous { 0.0f, state.downDelay[0], 0.0f, state.downDelay[1] };

    for (int i = 0; i < numSamples; ++i)
    {
        // out[i] = (previous delayed output + this frame's direct output) / 2. For example, direct
        // 0.8 and last delayed 0.4 give 0.6.
        const Float4 sum = HalfBandLanes::downsample (path, FloatLanes::loadPairs (in[0] + 2 * i, in[1] + 2 * i), previous);
        output[0][i] = sum[0];

        if (numChannels > 1)
            output[1][i] = sum[2];
    }

    // The delayed output of the last frame carries into the next block's first sum.
    for (int ch = 0; ch < numChannels; ++ch)
        state.downDelay[ch] = previous[2 * ch + 1];

    path.writeBack (state.down, numChannels);
    state.snapToZero();
}

template <typename Design>
KESTRIN_VECTOR_CLONES void HalfBandStage<Design>::processSamplesUpAlongside (HalfBandStage& other, const float* const* input,
                                                                             const float* const* otherInput, int numChannels,
                                                                             int numSamples) noexcept
{
    using namespace HalfBandLanes;
    auto* const* out = buffer.getArrayOfWritePointers();
    auto* const* otherOut = other.buffer.getArrayOfWritePointers();
    const float* left = input[0];
    const float* right = input[numChannels > 1 ? 1 : 0];
    const float* otherLeft = otherInput[0];
    const float* otherRight = otherInput[numChannels > 1 ? 1 : 0];
    // Both stages must share a design and channel count; the second stage's output goes to its own
    // buffer.
    UpPath path (up.coefficients, state.up), otherPath (other.up.coefficients, other.state.up);
    PathPair<UpPath> both (path, otherPath);

    for (int i = 0; i < numSamples; ++i)
    {
        // Lanes 0 to 3 are this stage's [L, L, R, R] and lanes 4 to 7 the other's, laid out as
        // upsample() lays them.
        const Float8 v = both.process (Float8 { left[i], left[i], right[i], right[i], otherLeft[i], otherLeft[i], otherRight[i],
                                                otherRight[i] });
        FloatLanes::storePairs (lowHalf (v), out[0] + 2 * i, out[1] + 2 * i);
        FloatLanes::storePairs (highHalf (v), otherOut[0] + 2 * i, otherOut[1] + 2 * i);
    }

    // States go back from the wide vector into each 4-lane Path first, then from each Path into
    // its State.
    both.writeBack (path, otherPath);
    path.writeBack (state.up, numChannels);
    otherPath.writeBack (other.state.up, numChannels);
}

template <typename Design>
KESTRIN_VECTOR_CLONES void HalfBandStage<Design>::processSamplesDownAlongside (HalfBandStage& other, float* const* output,
                                                                               float* const* otherOutput, int numChannels,
                                                                               int numSamples) noexcept
{
    using namespace HalfBandLanes;
    const auto* const* in = buffer.getArrayOfReadPointers();
    const auto* const* otherIn = other.buffer.getArrayOfReadPointers();
    DownPath path (down.coefficients, state.down), otherPath (other.down.coefficients, other.state.down);
    PathPair<DownPath> both (path, otherPath);
    Float8 previous { 0.0f, state.downDelay[0],       0.0f, state.downDelay[1],
                      0.0f, other.state.downDelay[0], 0.0f, other.state.downDelay[1] };

    for (int i = 0; i < numSamples; ++i)
    {
        // As downsample() does for each: the delayed path's output reaches the sum a sample later.
        const Float8 v = both.process (join (FloatLanes::loadPairs (in[0] + 2 * i, in[1] + 2 * i),
                                             FloatLanes::loadPairs (otherIn[0] + 2 * i, otherIn[1] + 2 * i)));
        // Swapping neighbours puts each delayed lane beside the direct lane of the same signal, so
        // lanes 0, 2, 4 and 6 hold the four outputs.
        const Float8 sum = (__builtin_shufflevector (previous, previous, 1, 0, 3, 2, 5, 4, 7, 6) + v) * 0.5f;
        previous = v;
        output[0][i] = sum[0];
        otherOutput[0][i] = sum[4];

        if (numChannels > 1)
        {
            output[1][i] = sum[2];
            otherOutput[1][i] = sum[6];
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        state.downDelay[ch] = previous[2 * ch + 1];
        other.state.downDelay[ch] = previous[4 + 2 * ch + 1];
    }

    both.writeBack (path, otherPath);
    path.writeBack (state.down, numChannels);
    otherPath.writeBack (other.state.down, numChannels);
    state.snapToZero();
    other.state.snapToZero();
}

template <typename Design>
KESTRIN_VECTOR_CLONES void HalfBandStage<Design>::processRoundTrip (float* const* channels, int numChannels,
                                                                    int numSamples) noexcept
{
    // Both paths side by side in one vector, the way down behind the way up: the same
    // arithmetic in every lane as two passes, in half the instructions. (One path after the
    // other in one loop would make each frame's chain too long to overlap frames.)
    if (numSamples < 1)
        return;

    UpPath upPath (up.coefficients, state.up);
    DownPath downPath (down.coefficients, state.down);
    HalfBandLanes::RoundTrip<UpPath, DownPath> trip (upPath, downPath);
    using Trip = decltype (trip);
    float* left = channels[0];
    const float* right = channels[numChannels > 1 ? 1 : 0];
    Float4 previous { 0.0f, state.downDelay[0], 0.0f, state.downDelay[1] };

    // Because the block is in place, output() writes frame i - lag while upInput reads frame i.
    // Every later read is at a larger index, so no unread input is overwritten.
    const auto upInput = [&] (int i) { return Float4 { left[i], left[i], right[i], right[i] }; };
    const auto output = [&] (Float4 v, int i)
    {
        const Float4 sum = (__builtin_shufflevector (previous, previous, 1, 0, 3, 2) + v) * 0.5f;
        previous = v;
        left[i] = sum[0];

        if (numChannels > 1)
            channels[1][i] = sum[2];
    };

    // The way down lags by a few frames, so that a frame's way down never waits for the way up
    // of the frame just before: the first frames go up alone, the last ones down alone.
    constexpr int lag = 4;
    // A ring of the last lag up outputs, read at i % lag once the down half reaches that frame.
    Float4 upOutputs[lag];
    const int lead = std::min (lag, numSamples);

    // Holding false keeps the down lanes' state, so the zero down input leaves no trace. With
    // numSamples = 2, lead is 2: frames 0 and 1 go up here, the main loop does nothing, and the
    // last loop takes both down.
    for (int i = 0; i < lead; ++i)
        upOutputs[i] = Trip::upHalf (trip.processHolding (upInput (i), Float4 {}, false));

    for (int i = lag; i < numSamples; ++i)
    {
        // Frame i goes up while frame i - lag goes down, using the up output stored lag steps ago;
        // that slot is then reused for frame i.
        const auto both = trip.process (upInput (i), upOutputs[i % lag]);
        output (Trip::downHalf (both), i - lag);
        upOutputs[i % lag] = Trip::upHalf (both);
    }

    // The last lead frames go down from the ring with the up lanes held. With numSamples = 6, this
    // is frames 2 to 5, read from slots 2, 3, 0 and 1.
    for (int i = numSamples - lead; i < numSamples; ++i)
        output (Trip::downHalf (trip.processHolding (upOutputs[i % lag], upOutputs[i % lag], true)), i);

    // The wide state is split back into each way's Path, then written to State for the channels in
    // use.
    trip.writeBack (upPath, downPath);
    upPath.writeBack (state.up, numChannels);
    downPath.writeBack (state.down, numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        state.downDelay[ch] = previous[2 * ch + 1];

    state.snapToZero();
}

// The member definitions live in this file, so each design used elsewhere is instantiated here.
template class HalfBandStage<HalfBandDesigns::Framework>;
template class HalfBandStage<HalfBandDesigns::Steep>;
template class HalfBandStage<HalfBandDesigns::Second>;
template class HalfBandStage<HalfBandDesigns::Third>;
template class HalfBandStage<HalfBandDesigns::Wide>;
} // namespace Kestrin
