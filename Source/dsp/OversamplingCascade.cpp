/*
 * Chains up to five two-times oversampling stages, with the first reached through withFirst, to
 * take blocks up to a top rate and back down. An optional whole-sample delay is applied once on
 * the way down, at the lowest rate where the design's top-rate alignment is a whole number of
 * samples. An optional pair-average at the top rate is undone in the band by a first-order lift
 * after the last stage down. The Alongside methods run a second cascade of the same shape in step
 * with this one. State carried across blocks is held in the stages, the delay, and one sample per
 * channel for the average and one for the lift.
 */
#include "OversamplingCascade.h"

#include <algorithm>
#include <cstring>

namespace Kestrin
{
void OversamplingCascade::prepare (const Qualities::Design& design, int maxSamplesBeforeOversampling)
{
    // The count is clamped to 1 to 5, the stages that the members allow.
    numStages = juce::jlimit (1, 5, design.numStages);
    averaged = design.averagesCurves;
    steep = design.steepFirstStage;
    const int topRateAlignment = design.alignment;
    alignmentLevel = 0;

    // This finds the lowest level (0 is the base rate, and each level doubles it) at which the
    // top-rate delay is a whole number of samples. With getFactor() at 8, an alignment of 12 is
    // not a multiple of 8 but is a multiple of 4, so the delay sits at level 1 as 3 samples. An
    // alignment of 0 stays at level 0 with length 0, and alignAt then skips it.
    while (alignmentLevel < numStages && topRateAlignment % (getFactor() >> alignmentLevel) != 0)
        ++alignmentLevel;

    alignment.setLength (topRateAlignment / (getFactor() >> alignmentLevel));

    // The average of pairs at the top rate keeps cos (w / 2 factor) of a base-rate frequency w.
    // The lift's gain, sqrt (1 + 2 lift (1 + lift) (1 - cos w)), undoes it exactly at a third of
    // the rate (16 kHz at 48 kHz) and nearly so across the band, whatever the rate.
    const double oneThird = juce::MathConstants<double>::twoPi / 3.0;
    // Worked for a factor of 2: cos (pi / 6) squared is 0.75, so wanted is 1.333; 1 - cos (2 pi /
    // 3) is 1.5, so k is 0.111; and lift, the positive root of lift squared + lift = k, is 0.5 *
    // (1.202 - 1) = 0.101.
    const double wanted = 1.0 / std::pow (std::cos (oneThird / (2.0 * getFactor())), 2.0);
    const double k = (wanted - 1.0) / (2.0 * (1.0 - std::cos (oneThird)));
    lift = averaged ? (float) (0.5 * (std::sqrt (1.0 + 4.0 * k) - 1.0)) : 0.0f;
    const int samples = std::max (1, maxSamplesBeforeOversampling);
    withFirst ([samples] (auto& stage) { stage.initProcessing (samples); });

    // Each stage gets twice the samples of the stage before, since it runs at twice its rate.
    if (numStages >= 2)
        second.initProcessing (2 * samples);

    if (numStages >= 3)
        third.initProcessing (4 * samples);

    if (numStages >= 4)
        fourth.initProcessing (8 * samples);

    if (numStages >= 5)
        fifth.initProcessing (16 * samples);

    reset();
}

void OversamplingCascade::reset() noexcept
{
    // Every stage in use, the two carried samples per channel and the delay are cleared, so the
    // next block starts from silence.
    withFirst ([] (auto& stage) { stage.reset(); });

    if (numStages >= 2)
        second.reset();

    if (numStages >= 3)
        third.reset();

    if (numStages >= 4)
        fourth.reset();

    if (numStages >= 5)
        fifth.reset();

    lastTopSample[0] = lastTopSample[1] = 0.0f;
    lastLifted[0] = lastLifted[1] = 0.0f;
    alignment.reset();
}

float* const* OversamplingCascade::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    // Each stage's output buffer is the next stage's input, and the pointer returned is the top
    // stage's buffer.
    auto* const* up = withFirst ([&] (auto& stage) { return stage.processSamplesUp (input, numChannels, numSamples); });

    if (numStages >= 2)
        up = second.processSamplesUp (up, numChannels, 2 * numSamples);

    if (numStages >= 3)
        up = third.processSamplesUp (up, numChannels, 4 * numSamples);

    if (numStages >= 4)
        up = fourth.processSamplesUp (up, numChannels, 8 * numSamples);

    if (numStages >= 5)
        up = fifth.processSamplesUp (up, numChannels, 16 * numSamples);

    return up;
}

float* const* OversamplingCascade::getTopBuffer() noexcept
{
    switch (numStages)
    {
        case 5: return fifth.getBuffer();
        case 4: return fourth.getBuffer();
        case 3: return third.getBuffer();
        case 2: return second.getBuffer();
        // The default covers a single stage, the only count the clamp leaves besides 2 to 5.
        default: return withFirst ([] (auto& stage) { return stage.getBuffer(); });
    }
}

void OversamplingCascade::alignAt (int level, float* const* samples, int numChannels, int numSamples) noexcept
{
    // level counts doublings above the base rate, so numSamples << level is the sample count at
    // that rate. Only the level chosen in prepare does anything, so the delay acts once per trip.
    if (level == alignmentLevel && alignment.getLength() > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            alignment.process (samples[ch], numSamples << level, ch);
}

void OversamplingCascade::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    // The top rate is aligned first; then each stage writes down into the buffer of the stage
    // below, which is aligned at its own level.
    alignAt (numStages, getTopBuffer(), numChannels, numSamples);

    const auto stageDown = [&] (auto& stage, float* const* below, int level)
    {
        stage.processSamplesDown (below, numChannels, (1 << level) * numSamples);
        alignAt (level, below, numChannels, numSamples);
    };

    if (numStages >= 5)
        stageDown (fifth, fourth.getBuffer(), 4);

    if (numStages >= 4)
        stageDown (fourth, third.getBuffer(), 3);

    if (numStages >= 3)
        stageDown (third, second.getBuffer(), 2);

    if (numStages >= 2)
        stageDown (second, withFirst ([] (auto& stage) { return stage.getBuffer(); }), 1);

    // The first stage writes the base-rate result into output, and finishDown then lifts it and
    // aligns it at level 0.
    withFirst ([&] (auto& stage) { stage.processSamplesDown (output, numChannels, numSamples); });
    finishDown (output, numChannels, numSamples);
}

void OversamplingCascade::finishDown (float* const* output, int numChannels, int numSamples) noexcept
{
    // The lift runs on the base-rate output, after every stage down, to undo the band loss of the
    // top-rate average.
    if (averaged)
        for (int ch = 0; ch < numChannels; ++ch)
            liftTop (output[ch], numSamples, lastLifted[ch]);

    alignAt (0, output, numChannels, numSamples);
}

float* const* OversamplingCascade::processSamplesUpAlongside (OversamplingCascade& other, const float* const* input,
                                                              const float* const* otherInput, int numChannels,
                                                              int numSamples) noexcept
{
    // Both cascades must have the same stage count and first-stage type; firstLike hands over the
    // other cascade's first stage of the same type as this one's.
    jassert (other.numStages == numStages && other.steep == steep);
    withFirst ([&] (auto& stage)
               { stage.processSamplesUpAlongside (other.firstLike (stage), input, otherInput, numChannels, numSamples); });

    if (numStages >= 2)
        second.processSamplesUpAlongside (other.second, withFirst ([] (auto& stage) { return stage.getBuffer(); }),
                                          other.withFirst ([] (auto& stage) { return stage.getBuffer(); }), numChannels,
                                          2 * numSamples);

    if (numStages >= 3)
        third.processSamplesUpAlongside (other.third, second.getBuffer(), other.second.getBuffer(), numChannels, 4 * numSamples);

    if (numStages >= 4)
        fourth.processSamplesUpAlongside (other.fourth, third.getBuffer(), other.third.getBuffer(), numChannels, 8 * numSamples);

    if (numStages >= 5)
        fifth.processSamplesUpAlongside (other.fifth, fourth.getBuffer(), other.fourth.getBuffer(), numChannels, 16 * numSamples);

    return getTopBuffer();
}

void OversamplingCascade::averageTop (int numChannels, int numSamples) noexcept
{
    // processSamplesUp does not average, so a trip built from the separate up and down calls needs
    // this between them to match the lift applied on the way down.
    if (! averaged)
        return;

    auto* const* top = getTopBuffer();

    for (int ch = 0; ch < numChannels; ++ch)
        averagePairs (top[ch], getFactor() * numSamples, lastTopSample[ch]);
}

void OversamplingCascade::processSamplesDownAlongside (OversamplingCascade& other, float* const* output,
                                                       float* const* otherOutput, int numChannels, int numSamples) noexcept
{
    alignAt (numStages, getTopBuffer(), numChannels, numSamples);
    // Each cascade aligns with its own level and length, so the two need not share a delay.
    other.alignAt (numStages, other.getTopBuffer(), numChannels, numSamples);

    // Each stage down into the one below, which is then aligned if its level is the alignment's.
    const auto stageDown = [&] (auto& stage, auto& otherStage, float* const* below, float* const* otherBelow, int level)
    {
        stage.processSamplesDownAlongside (otherStage, below, otherBelow, numChannels, (1 << level) * numSamples);
        alignAt (level, below, numChannels, numSamples);
        other.alignAt (level, otherBelow, numChannels, numSamples);
    };

    if (numStages >= 5)
        stageDown (fifth, other.fifth, fourth.getBuffer(), other.fourth.getBuffer(), 4);

    if (numStages >= 4)
        stageDown (fourth, other.fourth, third.getBuffer(), other.third.getBuffer(), 3);

    if (numStages >= 3)
        stageDown (third, other.third, second.getBuffer(), other.second.getBuffer(), 2);

    if (numStages >= 2)
        stageDown (second, other.second, withFirst ([] (auto& stage) { return stage.getBuffer(); }),
                   other.withFirst ([] (auto& stage) { return stage.getBuffer(); }), 1);

    withFirst ([&] (auto& stage)
               { stage.processSamplesDownAlongside (other.firstLike (stage), output, otherOutput, numChannels, numSamples); });
    finishDown (output, numChannels, numSamples);
    other.finishDown (otherOutput, numChannels, numSamples);
}

void OversamplingCascade::liftTop (float* samples, int numSamples, float& previous) const noexcept
{
    if (numSamples < 1)
        return;

    // Backwards, so that each sample is read before it is replaced; this vectorises.
    const float last = samples[numSamples - 1];
    // Each sample becomes (1 + lift) x[i] - lift x[i - 1], and previous carries the last unlifted
    // sample into the next block. With lift 0.1, previous 0 and samples 1, 1, the result is 1.1,
    // 1.0.
    const float kept = 1.0f + lift;

    for (int i = numSamples - 1; i > 0; --i)
        samples[i] = kept * samples[i] - lift * samples[i - 1];

    samples[0] = kept * samples[0] - lift * previous;
    previous = last;
}

void OversamplingCascade::processRoundTrip (float* const* channels, int numChannels, int numSamples) noexcept
{
    // With one stage, no averaging and the delay (if any) at the base rate, the stage's own round
    // trip is used and aligned after; otherwise the full trip runs in place on channels.
    if (numStages == 1 && ! averaged && alignmentLevel == 0)
    {
        withFirst ([&] (auto& stage) { stage.processRoundTrip (channels, numChannels, numSamples); });
        alignAt (0, channels, numChannels, numSamples);
        return;
    }

    processSamplesUp (channels, numChannels, numSamples);
    averageTop (numChannels, numSamples);
    processSamplesDown (channels, numChannels, numSamples);
}

//==============================================================================
void OversamplingCascade::averagePairs (float* samples, int numSamples, float& previous) noexcept
{
    if (numSamples < 1)
        return;

    // Backwards, so that each sample is read before it is replaced; this vectorises.
    const float last = samples[numSamples - 1];

    // previous is the last original sample of the block before. With previous 0 and samples 2, 4,
    // the result is 1, 3, and previous becomes 4.
    for (int i = numSamples - 1; i > 0; --i)
        samples[i] = 0.5f * (samples[i - 1] + samples[i]);

    samples[0] = 0.5f * (previous + samples[0]);
    previous = last;
}
} // namespace Kestrin
