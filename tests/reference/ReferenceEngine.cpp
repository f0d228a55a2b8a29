/*
 * A reference model of the saturation engine, for either sample type. process splits each block
 * into a sub band and the band to saturate, then runs that band through the current quality's
 * Path: warmth, raise, a curve per top-rate sample with interpolated drive, delay, lower and lift.
 * The dry share and the sub band go through the same Path's round trip, so they meet the same
 * filters and delay before everything is mixed, cut and scaled. Each quality owns one Path, and
 * useIdealBandLimit swaps them all for paths that use a PeriodicResampler. Changes of quality and
 * of curve crossfade, catchUp primes a curve that becomes audible again, and prepare must run
 * before process.
 */
#include "ReferenceEngine.h"

#include "dsp/HalfBandStage.h"

#include <cmath>

namespace
{
// The corner's polynomial of the Diode (odd, v = gain x) and of the Tube (at t = 0), worked
// out from the curve's formulas, and its exact mean over a step from its antiderivative.
struct CornerPolynomial
{
    // threshold is where the corner starts, and cubic is the odd curve's coefficient below it.
    // jump, slope and curvature are the upper branch's value and first two derivatives at the
    // corner. Every corner shares taper and limit: the curvature fades out over taper, and
    // correction clamps its ends to plus or minus limit.
    double threshold = 0, cubic = 0, jump = 0, slope = 0, curvature = 0;
    bool odd = false;
    static constexpr double taper = 0.5, limit = 256.0;

    // The second derivative is curvature·(1 − e/taper), falling to 0 at e = taper. Past that point
    // the polynomial goes on as its tangent there, of slope slope + curvature·taper/2, so value
    // and slope stay continuous.
    double upper (double e) const
    {
        if (e <= taper)
            return jump + slope * e + curvature * (e * e / 2 - e * e * e / (6 * taper));

        return upper (taper) + (slope + curvature * taper / 2) * (e - taper);
    }

    // This is the antiderivative of upper from e = 0, so integral() needs no constant. Up to taper
    // the terms integrate one by one; past it, the tangent line's area is added to the area up to
    // taper.
    double upperIntegral (double e) const
    {
        if (e <= taper)
            return jump * e + slope * e * e / 2 + curvature * (e * e * e / 6 - e * e * e * e / (24 * taper));

        const double beyond = e - taper;
        return upperIntegral (taper) + upper (taper) * beyond + (slope + curvature * taper / 2) * beyond * beyond / 2;
    }

    // Odd corners are mirrored about 0, with the cubic inside plus or minus threshold. The even
    // one is 0 below threshold and upper above it, so it holds only what the branch above the
    // corner adds.
    double value (double v) const
    {
        if (odd)
            return std::abs (v) < threshold ? cubic * v * v * v : (v < 0 ? -1.0 : 1.0) * upper (std::abs (v) - threshold);

        return v < threshold ? 0.0 : upper (v - threshold);
    }

    // The odd form adds the cubic's area up to threshold, cubic·threshold^4/4, before the upper
    // part, so integral(−v) equals integral(v), as the antiderivative of an odd function must.
    double integral (double v) const // from 0
    {
        if (odd)
            return std::abs (v) < threshold ? cubic * v * v * v * v / 4
                                            : cubic * std::pow (threshold, 4.0) / 4 + upperIntegral (std::abs (v) - threshold);

        return v < threshold ? 0.0 : upperIntegral (v - threshold);
    }

    // The mean over [v0, v1] less the mean of the two ends.
    double correction (double v0, double v1) const
    {
        // Both ends are clamped to plus or minus 256 first. v0 == v1, which includes two ends
        // clamped to the same side, returns 0 instead of dividing by zero.
        v0 = std::clamp (v0, -limit, limit);
        v1 = std::clamp (v1, -limit, limit);

        if (v0 == v1)
            return 0.0;

        // The exact mean from the antiderivative, less the trapezoid that averageCurve already
        // takes. For the Tube's corner (slope s, curvature c), a step from 0 to h within taper has
        // mean s·h/2 + c·(h²/6 − h³/(24·taper)) against a trapezoid of s·h/2 + c·(h²/4 −
        // h³/(12·taper)), so the correction is about −c·h²/12 for small h.
        return (integral (v1) - integral (v0)) / (v1 - v0) - (value (v0) + value (v1)) / 2;
    }
};

double dbGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

// The Diode's corner is the second-order expansion of diodeRaw's upper branch at |v| = th. There u
// = 0, du/de = 1 and d²u/de² = −2·knee, which give value start, slope high·falloff and curvature
// −2·high·falloff·(knee + high·start). Below th, low/th² makes cubic·v³ equal the raw curve
// exactly.
CornerPolynomial diodeCorner (double drive)
{
    const double th = 0.28 * (1 - 0.75 * drive), low = 0.15 + 0.35 * drive, knee = 1.4 + drive, high = 1.3 + 0.7 * drive;
    const double start = std::tanh (high * 0.25 * th), falloff = 1 - start * start;
    return { th, low / (th * th), start, high * falloff, -2 * high * falloff * (knee + high * start), true };
}

// The Diode curve of curve() in double, without its 0.98 normalisation. averageCurve divides by
// its value at g so the corner's correction is scaled the same way as curve().
double diodeRaw (double v, double drive)
{
    const double th = 0.28 * (1 - 0.75 * drive), magnitude = std::abs (v);

    if (magnitude < th)
        return (0.15 + 0.35 * drive) * v * (magnitude / th) * (magnitude / th);

    const double e = magnitude - th, u = e / (1 + e * (1.4 + drive));
    return (v < 0 ? -1.0 : 1.0) * std::tanh ((1.3 + 0.7 * drive) * (0.25 * th + u));
}

// The Tube's kink at t = 0, taken as the second-order difference of its two branches. Above it, 1
// − exp(−positive·t) ≈ positive·t − positive²·t²/2; below it, tanh(negative·t) ≈ negative·t. Hence
// slope positive − negative and curvature −positive².
CornerPolynomial tubeCorner (double drive)
{
    const double positive = 1.1 + 0.4 * drive, negative = 0.75 + 0.25 * drive;
    return { 0, 0, 0, positive - negative, -positive * positive, false };
}

// Adds one stage with the Framework design, then the Second and Third designs for two or three
// stages. Each JUCE stage doubles the rate, so three stages give 8 times.
template <typename Sample>
void addStages (juce::dsp::Oversampling<Sample>& oversampling, int numStages)
{
    using namespace Kestrin::HalfBandDesigns;
    const auto type = juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR;
    oversampling.addOversamplingStage (type, Framework::transitionUp, Framework::stopbandUp, Framework::transitionDown,
                                       Framework::stopbandDown);

    if (numStages >= 2)
        oversampling.addOversamplingStage (type, Second::transitionUp, Second::stopbandUp, Second::transitionDown,
                                           Second::stopbandDown);

    if (numStages >= 3)
        oversampling.addOversamplingStage (type, Third::transitionUp, Third::stopbandUp, Third::transitionDown,
                                           Third::stopbandDown);
}
} // namespace

// The three oversamplers get the same stages: saturation for the wet band, drySide for the dry
// round trip and primer for catchUp's replay, so all three share the quality's filters. Averaging
// qualities also apply warmth at the top rate.
template <typename Sample>
ReferenceEngine<Sample>::Path::Path (Quality q)
{
    const auto& design = Kestrin::Qualities::designOf (q);
    addStages (saturation, design.numStages);
    addStages (drySide, design.numStages);
    addStages (primer, design.numStages);
    alignment = design.alignment;
    setUp (Kestrin::Qualities::factorOf (q), design.averagesCurves);
    warmsAtTop = averages;
}

// With idealFactor set, raise and lower use the path's resampler instead of these oversamplers.
// Warmth always runs at the top rate here.
template <typename Sample>
ReferenceEngine<Sample>::Path::Path (int topFactor, bool averagesCurves)
{
    for (auto* oversampling : { &saturation, &drySide, &primer })
        oversampling->addDummyOversamplingStage();

    idealFactor = topFactor;
    setUp (topFactor, averagesCurves);
    warmsAtTop = true;
}

// The curve's state is held per phase, where phase is the top-rate sample modulo phases, so each
// state moves once every phases samples. For example, factor 8 gives 4 phases, each stepping twice
// per base sample. Warmth holds one state per top-rate sample of a base sample, so each of its
// filters steps once per base sample.
template <typename Sample>
void ReferenceEngine<Sample>::Path::setUp (int topFactor, bool averagesCurves)
{
    factor = topFactor;
    phases = std::max (1, factor / 2);
    averages = averagesCurves;
    warmth.setPhases (factor);
    primerWarmth.setPhases (factor);
    tapeLag.assign ((size_t) phases, {});
    tapeSmooth.assign ((size_t) phases, {});
    tubeHighpass.resize ((size_t) phases);

    for (int c = 0; c < 2; ++c)
    {
        // The alignment delay lines start as alignment zeros, and delayTop keeps each one at that
        // length.
        delayed[c].assign ((size_t) alignment, Sample (0));
        dryDelayed[c].assign ((size_t) alignment, Sample (0));
    }
    // Over phases top-rate steps, the Tube's bias keeps 0.9995 of itself; 4 phases give a keep of
    // about 0.999875 per step. For one phase, biasTake is 1 − biasKeep written as a literal.
    biasKeep = (Sample) std::pow (0.9995, 1.0 / phases);
    biasTake = phases == 1 ? Sample (0.0005) : Sample (1) - biasKeep;

    if (averages)
    {
        // A base-rate lift that undoes the pairs' average exactly at a third of the rate.
        const double third = juce::MathConstants<double>::twoPi / 3.0;
        // liftTop's filter (1 + lift) − lift·z⁻¹ has power gain 1 + 2·lift·(1 + lift)·(1 − cos ω).
        // With lift·(1 + lift) = k, at ω = 2π/3 this equals 1/cos²(ω/(4·phases)), the loss of the
        // two-sample mean at the top rate. For factor 8: cos²(π/24) ≈ 0.98296, k ≈ 0.005777 and
        // lift ≈ 0.005745.
        const double k = (1.0 / std::pow (std::cos (third / (4.0 * phases)), 2.0) - 1.0) / (2.0 * (1.0 - std::cos (third)));
        lift = (std::sqrt (1.0 + 4.0 * k) - 1.0) / 2.0;
    }
}

template <typename Sample>
ReferenceEngine<Sample>::ReferenceEngine()
{
    // One path per quality, each built from that quality's own design.
    for (int q = 0; q < numQualities; ++q)
        paths[(size_t) q] = std::make_unique<Path> (static_cast<Quality> (q));
}

template <typename Sample>
void ReferenceEngine<Sample>::useIdealBandLimit (int factor, bool averageCurves)
{
    // Every quality gets an ideal path, not only the current one, so a change of quality cannot
    // leave the ideal. The fresh paths have no filter coefficients until designFilters runs at the
    // current rate.
    for (auto& path : paths)
        path = std::make_unique<Path> (factor, averageCurves);

    designFilters();
}

template <typename Sample>
void ReferenceEngine<Sample>::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, samplesPerBlock);
    // Smoothing times are 50 ms for drive and warmth, 20 ms for mix and gain, and 8 ms for the
    // bypass, sub and quality fades.
    driveSmoothed.reset (sampleRate, 0.05);
    driveValues.assign ((size_t) maxBlockSize, 0);
    driveBefore = driveSmoothed.getCurrentValue();
    warmthSmoothed.reset (sampleRate, 0.05);
    warmthValues.assign ((size_t) maxBlockSize, 0);
    warmthBefore = warmthSmoothed.getCurrentValue();
    mixSmoothed.reset (sampleRate, 0.02);
    outputGainSmoothed.reset (sampleRate, 0.02);
    bypassFade.reset (sampleRate, 0.008);
    subFade.reset (sampleRate, 0.008);
    qualityFade.reset (sampleRate, 0.008);
    designFilters();

    for (auto& path : paths)
    {
        path->saturation.initProcessing ((size_t) maxBlockSize);
        path->drySide.initProcessing ((size_t) maxBlockSize);
        path->primer.initProcessing ((size_t) maxBlockSize);
    }

    // The curve fade's length in samples, at least 1 so the division in setSaturationType stays
    // finite.
    fadeLength = (Sample) std::max (0.008 * sampleRate, 1.0);

    for (auto& recent : recentInput)
        recent.assign ((size_t) std::ceil (0.02 * sampleRate), Sample (0));

    // A quality requested before prepare is taken at once, without the crossfade that process
    // would run.
    quality = outgoingQuality = requestedQuality;
    changingQuality = false;

    for (auto* work : { &dryBuffer, &subBuffer, &saturationBuffer, &drySideBuffer, &outgoingSaturation, &outgoingDrySide })
    {
        work->setSize (2, maxBlockSize);
        work->clear();
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::reset()
{
    for (auto* pair : { &highCutFilter, &lowCutFilter, &splitHighpass, &splitLowpass })
        for (auto& filter : *pair)
            filter.reset();

    for (auto& path : paths)
        resetPath (*path);

    quality = outgoingQuality = requestedQuality;
    changingQuality = false;
    outgoingShares.fill (0);
    // Setting fadeElapsed to 1 << 30 marks any curve fade as long finished.
    fadeElapsed = 1 << 30;

    for (auto& recent : recentInput)
        std::fill (recent.begin(), recent.end(), Sample (0));

    bypassFade.setCurrentAndTargetValue (bypassFade.getTargetValue());
    subFade.setCurrentAndTargetValue (subFade.getTargetValue());
}

template <typename Sample>
void ReferenceEngine<Sample>::jumpToTargets()
{
    // Ends every smoother, glide and fade at its target at once, so the next block runs with
    // settled settings.
    for (auto* smoother : { &driveSmoothed, &warmthSmoothed, &mixSmoothed, &outputGainSmoothed })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    for (auto* fade : { &bypassFade, &subFade })
        fade->setCurrentAndTargetValue (fade->getTargetValue());

    driveBefore = driveSmoothed.getTargetValue();
    outgoingShares.fill (0);
    warmthBefore = warmthSmoothed.getTargetValue();
    lowCutGlide.finish (*lowCutFilter[0].coefficients, 0, true);
    highCutGlide.finish (*highCutFilter[0].coefficients, 0, true);

    for (auto& path : paths)
    {
        path->warmth.lowShelfGlide.finish (*path->warmth.lowShelfSet, 0, true);
        path->warmth.highShelfGlide.finish (*path->warmth.highShelfSet, 0, true);
    }
    fadeElapsed = 1 << 30;

    if (quality != requestedQuality || changingQuality)
    {
        // A quality still to come has its path reset and takes over with no crossfade.
        if (quality != requestedQuality)
            resetPath (*paths[(size_t) requestedQuality]);

        quality = outgoingQuality = requestedQuality;
        changingQuality = false;
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::resetPath (Path& path)
{
    path.saturation.reset();
    path.drySide.reset();
    path.warmth.reset();

    for (int c = 0; c < 2; ++c)
    {
        for (size_t p = 0; p < path.tapeLag.size(); ++p)
        {
            path.tapeLag[p][c] = path.tapeSmooth[p][c] = 0;
            path.tubeHighpass[p][c].reset();
        }

        path.tubeBias[c] = path.lastInput[c] = path.lastLifted[c] = path.dryLastInput[c] = path.dryLastLifted[c] = 0;
        path.delayed[c].assign ((size_t) path.alignment, Sample (0));
        path.dryDelayed[c].assign ((size_t) path.alignment, Sample (0));
    }

    // Marking every curve as running tells catchUp there is nothing to replay, so the path starts
    // from rest.
    path.running.fill (true);
}

template <typename Sample>
void ReferenceEngine<Sample>::catchUp (Path& path)
{
    // For each curve heard now that did not run in the last block, catchUp clears its state and
    // replays the last 20 ms of the saturation band through primer and primerWarmth, at the last
    // block's drive and warmth. The output is thrown away and only the curve's memory is kept.
    const Sample drive = driveBefore;

    // The ideal renders a steady tone with its settings at rest: nothing comes back.
    if (path.idealFactor > 0)
        return;

    for (auto t : allSaturationTypes())
    {
        if (! heard (t) || path.running[(size_t) t])
            continue;

        // running is set before the replay, so each curve is replayed once.
        path.running[(size_t) t] = true;

        for (int c = 0; c < 2; ++c)
        {
            for (size_t p = 0; p < path.tapeLag.size(); ++p)
            {
                if (t == SaturationType::Tape)
                    path.tapeLag[p][c] = path.tapeSmooth[p][c] = 0;
                else if (t == SaturationType::Tube)
                    path.tubeHighpass[p][c].reset();
            }

            if (t == SaturationType::Tube)
                path.tubeBias[c] = 0;
        }

        // At a drive below 0.00001, saturate leaves the signal untouched, so the cleared state
        // stays cleared.
        if (drive < Sample (0.00001))
            continue;

        // The same shaping of the drive as in saturate: 0.5 gives 0.5^1.35 ≈ 0.392.
        const Sample shaped = std::pow (std::min (drive, Sample (1)), Sample (1.35));
        path.primer.reset();
        path.primerWarmth.reset();
        Sample previous[2] {};
        const int length = (int) recentInput[0].size();
        juce::AudioBuffer<Sample> chunk (2, maxBlockSize);
        const std::vector<Sample> restingWarmth ((size_t) maxBlockSize, warmthBefore);

        // The 20 ms are fed in pieces no longer than maxBlockSize, the size primer was prepared
        // for. The phase count s restarts at 0 in each piece.
        for (int start = 0; start < length; start += maxBlockSize)
        {
            const int count = std::min (maxBlockSize, length - start);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < count; ++i)
                    chunk.setSample (ch, i, recentInput[ch][(size_t) (start + i)]);

            juce::dsp::AudioBlock<Sample> block (chunk.getArrayOfWritePointers(), 2, (size_t) count);

            if (! path.warmsAtTop)
                path.primerWarmth.process (block, 2, 1, restingWarmth);

            auto up = path.primer.processSamplesUp (block);

            if (path.warmsAtTop)
                path.primerWarmth.process (up, 2, path.factor, restingWarmth);

            for (int s = 0; s < (int) up.getNumSamples(); ++s)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const Sample x = up.getSample (ch, s);

                    if (path.averages)
                        averageCurve (path, previous[ch], x, shaped, t, ch, s % path.phases);
                    else
                        curve (path, x, shaped, t, ch, s % path.phases);

                    previous[ch] = x;
                }
            }
        }
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::delayTop (std::vector<Sample> (&queues)[2], juce::dsp::AudioBlock<Sample>& up, int numChannels)
{
    // A first-in first-out delay of the queue's length at the top rate. With two zeros queued, x0
    // x1 x2 comes out as 0 0 x0, and x1 x2 stay queued. An empty queue leaves the channel as it
    // is.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& queue = queues[ch];

        if (queue.empty())
            continue;

        for (size_t s = 0; s < up.getNumSamples(); ++s)
        {
            queue.push_back (up.getSample (ch, (int) s));
            up.setSample (ch, (int) s, queue.front());
            queue.erase (queue.begin());
        }
    }
}

template <typename Sample>
juce::dsp::AudioBlock<Sample> ReferenceEngine<Sample>::raise (Path& path, juce::dsp::Oversampling<Sample>& oversampling,
                                                              juce::dsp::AudioBlock<Sample>& block, int numChannels)
{
    if (path.idealFactor == 0)
        return oversampling.processSamplesUp (block);

    // The ideal path takes the block as one period of a periodic signal. This is exact only when
    // the block holds a whole number of the signal's periods, and the resampler is rebuilt
    // whenever the block length changes.
    const int numSamples = (int) block.getNumSamples();

    if (path.resampler == nullptr || path.resampler->getLength() != numSamples)
        path.resampler = std::make_unique<PeriodicResampler> (numSamples, path.idealFactor);

    // Resized without keeping its contents and without reallocating when it shrinks; raise then
    // writes every sample.
    path.top.setSize (numChannels, numSamples * path.idealFactor, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
        path.resampler->raise (block.getChannelPointer ((size_t) ch), path.top.getWritePointer (ch));

    return juce::dsp::AudioBlock<Sample> (path.top.getArrayOfWritePointers(), (size_t) numChannels,
                                          (size_t) (numSamples * path.idealFactor));
}

template <typename Sample>
void ReferenceEngine<Sample>::lower (Path& path, juce::dsp::Oversampling<Sample>& oversampling,
                                     juce::dsp::AudioBlock<Sample>& block, int numChannels)
{
    if (path.idealFactor == 0)
    {
        oversampling.processSamplesDown (block);
        return;
    }

    // For the ideal path this reads path.top, so it must follow the raise of the same path.
    // saturate and roundTrip each pair one raise with one lower, and they run one after the other.
    for (int ch = 0; ch < numChannels; ++ch)
        path.resampler->lower (path.top.getReadPointer (ch), block.getChannelPointer ((size_t) ch));
}

//==============================================================================
template <typename Sample>
double ReferenceEngine<Sample>::limitCorner (double hz) const noexcept
{
    // Caps a filter corner at maxCornerRatio times the sample rate, so corners scale down with low
    // sample rates.
    return std::min (hz, KestrinEngine::maxCornerRatio * sampleRate);
}

template <typename Sample>
void ReferenceEngine<Sample>::designFilters()
{
    // Rebuilds every coefficient set for the current rate and drops any glide in progress. Both
    // channels of a filter pair share one Coefficients object, so a glide that writes
    // coefficients[0] moves both.
    const auto fs = sampleRate;
    const double q = 0.707;

    auto assign = [] (auto& pair, typename Coefficients::Ptr set)
    {
        pair[0].coefficients = set;
        pair[1].coefficients = set;
    };

    for (auto* glide : { &lowCutGlide, &highCutGlide })
        glide->length = 0;

    for (auto& path : paths)
        for (auto* warmth : { &path->warmth, &path->primerWarmth })
            warmth->prepare (fs, limitCorner (200), limitCorner (800), limitCorner (120), limitCorner (8000));

    assign (highCutFilter, Coefficients::makeLowPass (fs, limitCorner ((double) highCutFrequency), q));
    assign (lowCutFilter, Coefficients::makeHighPass (fs, limitCorner ((double) lowCutFrequency), q));
    // The split used in process: low is the 80 Hz lowpass of the signal, and high is the 5 Hz
    // highpass of what is left.
    assign (splitHighpass, Coefficients::makeHighPass (fs, limitCorner (5), q));
    assign (splitLowpass, Coefficients::makeLowPass (fs, limitCorner (80), 0.5));

    for (auto& path : paths)
        for (auto& phase : path->tubeHighpass)
            assign (phase, Coefficients::makeHighPass (fs, limitCorner (20), q));
}

template <typename Sample>
void ReferenceEngine<Sample>::Warmth::setPhases (int phases)
{
    for (auto* filters : { &lowpass, &bandpass, &lowShelf, &highShelf })
        filters->resize ((size_t) phases);
}

template <typename Sample>
void ReferenceEngine<Sample>::Warmth::prepare (double rate, double lowBand, double midBand, double lowShelfCorner,
                                               double highShelfCorner)
{
    sampleRate = rate;
    // lastWarmth = -1 makes the next setWarmth start a glide, even at the same percent.
    lastWarmth = -1;
    lowpassSet = Coefficients::makeLowPass (rate, lowBand, 0.707);
    bandpassSet = Coefficients::makeBandPass (rate, midBand, 1.0);
    lowShelfSet = Coefficients::makeLowShelf (rate, lowShelfCorner, 0.6, 1.0);
    highShelfSet = Coefficients::makeHighShelf (rate, highShelfCorner, 0.5, 1.0);
    lowShelfGlide.length = highShelfGlide.length = 0;

    for (size_t p = 0; p < lowpass.size(); ++p)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            lowpass[p][ch].coefficients = lowpassSet;
            bandpass[p][ch].coefficients = bandpassSet;
            lowShelf[p][ch].coefficients = lowShelfSet;
            highShelf[p][ch].coefficients = highShelfSet;
        }
    }

    reset();
}

template <typename Sample>
void ReferenceEngine<Sample>::Warmth::setWarmth (Sample percent)
{
    if (percent == lastWarmth)
        return;

    lastWarmth = percent;
    // Glides the shelves over 50 ms: a low shelf at 120 Hz lifted by 2·w dB and a high shelf at 8
    // kHz cut by 1.5·w dB. So 100 % gives +2 dB and −1.5 dB, and both corners stay below 0.48 of
    // the rate.
    const double w = (double) percent / 100.0;
    const int samples = (int) std::ceil (0.05 * sampleRate);
    const double lowCorner = std::min (120.0, 0.48 * sampleRate), highCorner = std::min (8000.0, 0.48 * sampleRate);
    lowShelfGlide.start (*lowShelfSet,
                         Design::makeLowShelf (sampleRate, lowCorner, 0.6, juce::Decibels::decibelsToGain (2.0 * w)), samples);
    highShelfGlide.start (*highShelfSet,
                          Design::makeHighShelf (sampleRate, highCorner, 0.5, juce::Decibels::decibelsToGain (-1.5 * w)),
                          samples);
}

template <typename Sample>
void ReferenceEngine<Sample>::Warmth::reset()
{
    for (auto* filters : { &lowpass, &bandpass, &lowShelf, &highShelf })
        for (auto& phase : *filters)
            for (auto& filter : phase)
                filter.reset();

    lowShelfGlide.finish (*lowShelfSet, 0, true);
    highShelfGlide.finish (*highShelfSet, 0, true);
}

template <typename Sample>
void ReferenceEngine<Sample>::Warmth::process (juce::dsp::AudioBlock<Sample>& block, int numChannels, int factor,
                                               const std::vector<Sample>& values)
{
    // values holds one warmth per base sample. Each base sample steps the shelf glides once, then
    // runs its factor top-rate samples, each through its own phase's filters.
    const int numSamples = (int) block.getNumSamples() / factor;

    for (int n = 0; n < numSamples; ++n)
    {
        const Sample w = std::pow (values[(size_t) n], Sample (1.4));
        const Sample g = juce::Decibels::decibelsToGain (Sample (14) * w);
        // For example, warmth 0.5 gives w ≈ 0.379, g ≈ 1.84 and a scale of 0.98/tanh(g) ≈ 1.03.
        const Sample t = std::tanh (g);
        lowShelfGlide.step (*lowShelfSet, n);
        highShelfGlide.step (*highShelfSet, n);

        for (int p = 0; p < factor; ++p)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const int s = n * factor + p;
                const Sample x = block.getSample (ch, s);
                const Sample lp = run (lowpass[p][ch], x);
                const Sample bp = run (bandpass[p][ch], x);

                // Below this warmth the filters still run to keep their state, but the sample
                // passes unchanged.
                if (w < Sample (0.00001))
                {
                    run (highShelf[p][ch], run (lowShelf[p][ch], x));
                    continue;
                }

                Sample y = warmthCopy (x, lp, bp, w, g);
                y = run (highShelf[p][ch], run (lowShelf[p][ch], y));

                if (t > Sample (0.0001))
                    y *= Sample (0.98) / t;

                block.setSample (ch, s, x + w * (y - x));
            }
        }
    }

    // The glides move on by the base samples of this block; one that reaches its length lands on
    // its target exactly.
    lowShelfGlide.finish (*lowShelfSet, numSamples);
    highShelfGlide.finish (*highShelfSet, numSamples);
}

template <typename Sample>
void ReferenceEngine<Sample>::Glide::start (Coefficients& set, const std::array<double, 6>& design, int samples)
{
    // design holds b0, b1, b2, a0, a1, a2. Dividing by a0 gives the five normalised coefficients
    // in the order getRawCoefficients holds, starting from the current ones.
    const auto* raw = set.getRawCoefficients();
    std::copy (raw, raw + 5, from.begin());
    const auto a0Inverse = 1.0 / design[3];
    to = { design[0] * a0Inverse, design[1] * a0Inverse, design[2] * a0Inverse, design[4] * a0Inverse, design[5] * a0Inverse };
    length = samples;
    done = 0;
}

template <typename Sample>
void ReferenceEngine<Sample>::Glide::step (Coefficients& set, int i) const
{
    if (length == 0)
        return;

    // i is the sample's place in this block and done counts samples from earlier blocks. Example:
    // with length 960 and done 0, sample 479 gets t = 0.5 and eased 0.5. The coefficients
    // themselves are interpolated, not the corner or gain.
    const double t = std::min (1.0, (double) (done + i + 1) / (double) length);
    const double eased = t * t * t * (t * (6.0 * t - 15.0) + 10.0);
    auto* raw = set.getRawCoefficients();

    for (size_t k = 0; k < 5; ++k)
        raw[k] = from[k] + eased * (to[k] - from[k]);
}

template <typename Sample>
void ReferenceEngine<Sample>::Glide::finish (Coefficients& set, int numSamples, bool now)
{
    // now ends the glide at once. Otherwise done grows by the block, and the target is written
    // only once done reaches length.
    if (length == 0 || (! now && (done += numSamples) < length))
        return;

    std::copy (to.begin(), to.end(), set.getRawCoefficients());
    length = 0;
}

//==============================================================================
template <typename Sample>
void ReferenceEngine<Sample>::setDrive (float percent)
{
    // The smoother works in 0 to 1, so 30 % becomes 0.3.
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
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (juce::jlimit (Sample (-24), Sample (24),
                                                                                     (Sample) decibels)));
}

template <typename Sample>
void ReferenceEngine<Sample>::setSaturationType (SaturationType type)
{
    if (type == saturationType || (int) type < 0 || (int) type >= numSaturationTypes)
        return;

    // What is heard at the end of the last block fades out.
    const Sample p = ease (std::min (Sample (1), (Sample) fadeElapsed / fadeLength));

    for (auto t : allSaturationTypes())
        outgoingShares[(size_t) t] = (Sample (1) - p) * outgoingShares[(size_t) t] + (t == saturationType ? p : Sample (0));

    saturationType = type;
    fadeElapsed = 0;
}

template <typename Sample>
void ReferenceEngine<Sample>::setWarmth (float percent)
{
    const auto w = juce::jlimit (Sample (0), Sample (100), (Sample) percent);
    warmthSmoothed.setTargetValue (w / Sample (100));

    // Every quality's warmth and primer warmth get the new glide, so a later change of quality or
    // a catchUp finds them at the same setting.
    for (auto& path : paths)
    {
        path->warmth.setWarmth (w);
        path->primerWarmth.setWarmth (w);
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::setHighCut (float hz)
{
    const auto f = juce::jlimit (Sample (1000), Sample (20000), (Sample) hz);

    // Repeating the same frequency changes nothing; a new one glides its low-pass in over 20 ms on
    // the coefficients both channels share.
    if (f == highCutFrequency)
        return;

    highCutFrequency = f;
    highCutGlide.start (*highCutFilter[0].coefficients, Design::makeLowPass (sampleRate, limitCorner ((double) f), 0.707),
                        (int) std::ceil (0.02 * sampleRate));
}

template <typename Sample>
void ReferenceEngine<Sample>::setLowCut (float hz)
{
    const auto f = juce::jlimit (Sample (20), Sample (500), (Sample) hz);

    // Same as setHighCut, with a high-pass limited to 20 to 500 Hz.
    if (f == lowCutFrequency)
        return;

    lowCutFrequency = f;
    lowCutGlide.start (*lowCutFilter[0].coefficients, Design::makeHighPass (sampleRate, limitCorner ((double) f), 0.707),
                       (int) std::ceil (0.02 * sampleRate));
}

template <typename Sample>
void ReferenceEngine<Sample>::setSubProtection (bool enabled)
{
    // Only a change restarts the 8 ms fade of the band split.
    if (enabled == subProtectionEnabled)
        return;

    subProtectionEnabled = enabled;
    subFade.setTargetValue (enabled ? 1 : 0);
}

//==============================================================================
template <typename Sample>
Sample ReferenceEngine<Sample>::applySaturation (Sample input, Sample drive, SaturationType type, int channel)
{
    // Evaluates one sample with the state of the first quality's path, which the call advances.
    return curve (*paths[0], input, drive, type, channel);
}

template <typename Sample>
Sample ReferenceEngine<Sample>::curve (Path& path, Sample input, Sample drive, SaturationType type, int channel, int phase)
{
    const int c = channel == 0 ? 0 : 1;
    auto& tapeLag = path.tapeLag[(size_t) phase];
    auto& tapeSmooth = path.tapeSmooth[(size_t) phase];
    auto& tubeBias = path.tubeBias;
    auto& tubeHighpass = path.tubeHighpass[(size_t) phase];
    // The result is scaled so an input of 1 would give 0.98; n is the same curve at full scale. g
    // turns the drive into up to 24 dB of gain: drive 0.5 gives 12 dB, about ×3.98. Tape and Tube
    // advance per-phase and per-channel state.
    const Sample g = juce::Decibels::decibelsToGain (Sample (24) * drive);
    const Sample x = input;
    Sample y = 0, n = 0;

    switch (type)
    {
        case SaturationType::Tape:
        {
            // Tape is a one-pole lag on tanh(g·x), with a between 0.08 and 0.26, followed by a
            // smoother whose b runs from 0.175 at no drive to 0.085 at full. n leaves both filters
            // out.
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
            // A slow one-pole estimate of the input shifts the drive point. The exponential branch
            // for t ≥ 0 and the tanh below it make the curve asymmetric, the x² term adds an even
            // part, and tubeHighpass follows.
            tubeBias[c] = path.biasKeep * tubeBias[c] + path.biasTake * x;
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
            // As the drive rises, p goes from 1.2 to 3 and k from 0 to 0.18.
            const Sample p = Sample (1.2) + Sample (1.8) * drive, k = Sample (0.18) * drive;
            const auto curve = [p, k] (Sample v)
            { return std::tanh (v / (Sample (1) + std::pow (std::abs (v), p)) + k * v * v * v); };
            y = curve (g * x);
            n = curve (g);
            break;
        }

        case SaturationType::Diode:
        {
            // th falls from 0.28 to 0.07 with the drive. At |v| = th the cubic gives low·th while
            // the upper branch gives tanh(high·0.25·th); averageCurve treats that difference as
            // the corner's jump.
            const Sample th = Sample (0.28) * (Sample (1) - Sample (0.75) * drive);
            const auto curve = [th, drive] (Sample v)
            {
                const Sample magnitude = std::abs (v);

                if (magnitude < th)
                {
                    // With th at least 0.07 for drives up to 1, this floor only keeps the division
                    // finite.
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

        default: return input;
    }

    // When |n| is 0.0001 or less, the output is left unscaled.
    return std::abs (n) > Sample (0.0001) ? y * (Sample (0.98) / n) : y;
}

//==============================================================================
template <typename Sample>
Sample ReferenceEngine<Sample>::averageCurve (Path& path, Sample previous, Sample input, Sample drive, SaturationType type,
                                              int channel, int phase)
{
    // The curve's values at both ends of the step with this drive, their mean, and at the
    // corner the exact mean of its polynomial less that polynomial's trapezoid.
    const int c = channel == 0 ? 0 : 1;
    const Sample g = juce::Decibels::decibelsToGain (Sample (24) * drive);

    // Each case works from the values at the step's two ends, using the same shaped drive for
    // both.
    switch (type)
    {
        case SaturationType::Tape:
        {
            // Only tanh is averaged over the step; the two linear filters after it then run on
            // that mean, as curve() runs them on a point value.
            const Sample shaped = (std::tanh (g * previous) + std::tanh (g * input)) / Sample (2);
            const Sample a = Sample (0.08) + Sample (0.18) * drive;
            const Sample b = Sample (0.5) * (Sample (0.35) - Sample (0.18) * drive);
            auto& lag = path.tapeLag[phase][c];
            auto& smooth = path.tapeSmooth[phase][c];
            lag = (Sample (1) - a) * shaped + a * lag;
            smooth = smooth + b * (lag - smooth);
            // Scaled by 0.98/tanh(g), as curve() scales Tape.
            return smooth * (Sample (0.98) / std::tanh (g));
        }

        case SaturationType::Tube:
        {
            const Sample positive = Sample (1.1) + Sample (0.4) * drive, negative = Sample (0.75) + Sample (0.25) * drive;
            auto shape = [&] (Sample t, Sample x) {
                return (t >= 0 ? Sample (1) - std::exp (-positive * t) : std::tanh (negative * t)) + Sample (0.1) * drive * x * x;
            };
            auto drivePoint = [&] (Sample x)
            { return g * x + Sample (0.25) * drive * path.tubeBias[c] + Sample (0.08) * drive * x; };

            // The point before the step uses the bias as it was, and the point after uses it
            // updated with this input. Both match what curve() would use at those two samples.
            const Sample before = drivePoint (previous);
            path.tubeBias[c] = path.biasKeep * path.tubeBias[c] + path.biasTake * input;
            const Sample now = drivePoint (input);
            // The correction is 0 when both ends lie below t = 0, where the corner's polynomial is
            // 0.
            const Sample mean = (shape (before, previous) + shape (now, input)) / Sample (2)
                                + (Sample) tubeCorner ((double) drive).correction ((double) before, (double) now);
            return run (path.tubeHighpass[phase][c], mean) * (Sample (0.98) / (Sample (1) - std::exp (Sample (-1.2) * g)));
        }

        case SaturationType::Transistor:
        case SaturationType::Diode:
        {
            // Transistor takes the trapezoid of the two ends alone. The Diode adds its corner's
            // correction, computed on the gained input g·x.
            const Sample mean = (curve (path, previous, drive, type, c) + curve (path, input, drive, type, c)) / Sample (2);

            if (type == SaturationType::Transistor)
                return mean;

            // curve() normalises to 0.98 at full scale; so is the correction.
            const double correction = diodeCorner ((double) drive).correction ((double) (g * previous), (double) (g * input));
            return mean + (Sample) (correction * 0.98 / diodeRaw ((double) g, (double) drive));
        }

        // An unknown type averages the input with the previous one.
        default: return (previous + input) / Sample (2);
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::saturate (Path& path, juce::AudioBuffer<Sample>& buffer, int k, int numSamples)
{
    // The drive at each top-rate sample on the straight line between its values at the input
    // samples; below full effect the curve's output is blended with the signal it was given.
    juce::dsp::AudioBlock<Sample> block (buffer.getArrayOfWritePointers(), (size_t) k, (size_t) numSamples);

    // Averaging qualities warm at the top rate after raise, the others at the base rate before it.
    // Either way, warmthValues holds one value per base sample.
    if (! path.warmsAtTop)
        path.warmth.process (block, k, 1, warmthValues);

    auto up = raise (path, path.saturation, block, k);
    // The top-rate length over the block length works for both the oversampler and the resampler:
    // 64 for the ideal at 64 times.
    const int factor = (int) up.getNumSamples() / numSamples;
    Sample before = driveBefore;

    if (path.warmsAtTop)
        path.warmth.process (up, k, factor, warmthValues);

    for (int i = 0, s = 0; i < numSamples; ++i)
    {
        const Sample now = driveValues[(size_t) i];
        // The drive moves from before to now in factor equal steps, ending exactly at now: factor
        // 4 from 0.2 to 0.6 gives 0.3, 0.4, 0.5 and 0.6.
        const Sample step = (now - before) / (Sample) factor;

        for (int sub = 1; sub <= factor; ++sub, ++s)
        {
            const Sample d = sub == factor ? now : before + (Sample) sub * step;

            if (d < Sample (0.00001))
            {
                // Left as the oversampler made it; the averaging qualities average it like the dry side.
                if (path.averages)
                {
                    for (int ch = 0; ch < k; ++ch)
                    {
                        const Sample x = up.getSample (ch, s);
                        up.setSample (ch, s, (path.lastInput[ch] + x) / Sample (2));
                        path.lastInput[ch] = x;
                    }
                }

                continue;
            }

            const Sample shaped = std::pow (std::min (d, Sample (1)), Sample (1.35));
            // The curve is blended in over the first 5 % of drive. At 0.02 the output is 0.4 of
            // the way from dry to curve; from 0.05 up it is all curve.
            const Sample effect = std::min (d * Sample (20), Sample (1));

            for (int ch = 0; ch < k; ++ch)
            {
                const Sample x = up.getSample (ch, s);
                Sample y, dry = x;

                const int phase = s % path.phases;
                const auto evaluate = [&] (SaturationType t)
                {
                    return path.averages ? averageCurve (path, path.lastInput[ch], x, shaped, t, ch, phase)
                                         : curve (path, x, shaped, t, ch, phase);
                };

                y = evaluate (saturationType);

                // The output runs from the mix heard at the change (p = 0) to the current curve
                // alone (p = 1). The current type's own share is part of that mix, so it is added
                // to p.
                if (fading())
                {
                    Sample outgoing = 0;

                    for (auto t : allSaturationTypes())
                        if (t != saturationType && outgoingShares[(size_t) t] > 0)
                            outgoing += outgoingShares[(size_t) t] * evaluate (t);

                    const Sample p = progress (s, factor);
                    y = (p + (Sample (1) - p) * outgoingShares[(size_t) saturationType]) * y + (Sample (1) - p) * outgoing;
                }

                if (path.averages)
                {
                    // The dry side of the blend takes the same two-sample mean as the curve, so
                    // the blend at small drive mixes signals filtered alike.
                    dry = (path.lastInput[ch] + x) / Sample (2);
                    path.lastInput[ch] = x;
                }

                up.setSample (ch, s, effect < 1 ? dry + effect * (y - dry) : y);
            }
        }

        before = now;
    }

    // Records which curves ran in this block; the next catchUp replays only those that did not.
    for (auto t : allSaturationTypes())
        path.running[(size_t) t] = heard (t);

    // Delay at the top rate, then lower back into buffer at the base rate, then lift to undo the
    // pair average.
    delayTop (path.delayed, up, k);
    lower (path, path.saturation, block, k);
    liftTop (path, buffer, k, numSamples, path.lastLifted);
}

template <typename Sample>
void ReferenceEngine<Sample>::roundTrip (Path& path, juce::AudioBuffer<Sample>& buffer, int k, int numSamples)
{
    // The dry side's copy of saturate without the curve: the same raise, two-sample mean, delay,
    // lower and lift, on its own state. This gives the dry share and sub band the same filtering
    // and delay as the saturated band.
    juce::dsp::AudioBlock<Sample> block (buffer.getArrayOfWritePointers(), (size_t) k, (size_t) numSamples);
    auto up = raise (path, path.drySide, block, k);

    if (path.averages)
    {
        for (int ch = 0; ch < k; ++ch)
        {
            for (size_t s = 0; s < up.getNumSamples(); ++s)
            {
                const Sample x = up.getSample (ch, (int) s);
                up.setSample (ch, (int) s, (path.dryLastInput[ch] + x) / Sample (2));
                path.dryLastInput[ch] = x;
            }
        }
    }

    delayTop (path.dryDelayed, up, k);
    lower (path, path.drySide, block, k);
    liftTop (path, buffer, k, numSamples, path.dryLastLifted);
}

template <typename Sample>
void ReferenceEngine<Sample>::liftTop (const Path& path, juce::AudioBuffer<Sample>& buffer, int k, int numSamples,
                                       Sample (&last)[2])
{
    if (! path.averages)
        return;

    const auto lift = (Sample) path.lift;

    for (int ch = 0; ch < k; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const Sample x = buffer.getSample (ch, i);
            // y = (1 + lift)·x − lift·x_prev at the base rate, with x_prev carried across blocks
            // in last, one value per channel.
            buffer.setSample (ch, i, (Sample (1) + lift) * x - lift * last[ch]);
            last[ch] = x;
        }
    }
}

template <typename Sample>
void ReferenceEngine<Sample>::process (juce::AudioBuffer<Sample>& buffer, bool bypass)
{
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // An empty buffer changes nothing. Only the first two channels are processed; any further
    // channels are left as they came in.
    if (numBufferChannels < 1 || numSamples < 1)
        return;

    jassert (numSamples <= maxBlockSize);
    // A mono buffer uses channel 0 only, but recentInput still fills both of its channels, the
    // second from channel 0.
    const int k = std::min (numBufferChannels, 2);

    // A change of quality: the new one starts from rest, runs 20 ms unheard, then fades in over 8 ms.
    if (! changingQuality && requestedQuality != quality)
    {
        outgoingQuality = quality;
        quality = requestedQuality;
        changingQuality = true;
        warmUpLeft = (int) std::ceil (0.02 * sampleRate);
        qualityFade.setCurrentAndTargetValue (0);
        // resetPath marks every curve as running, so catchUp does not replay into the incoming
        // path.
        resetPath (*paths[(size_t) quality]);
    }

    for (int ch = 0; ch < k; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // Bypass fades as a mix going to 0 and a gain going to 1; fully bypassed, the saturation
    // path rests.
    setBypass (bypass);
    // The saturation runs unless bypassFade rests at 1, where (1 − bypassed) removes the wet
    // share.
    const bool wetPathNeeded = bypassFade.isSmoothing() || bypassFade.getTargetValue() < 1;

    // The drive follows its smoother sample by sample, bypassed too.
    for (int i = 0; i < numSamples; ++i)
        driveValues[(size_t) i] = driveSmoothed.getNextValue();

    // Band split.
    for (int i = 0; i < numSamples; ++i)
    {
        const Sample share = ease (subFade.getNextValue());

        for (int ch = 0; ch < k; ++ch)
        {
            const Sample dry = dryBuffer.getSample (ch, i);
            const Sample low = run (splitLowpass[ch], dry);
            const Sample high = run (splitHighpass[ch], dry - low);
            subBuffer.setSample (ch, i, share * low);
            // With sub protection fully on, the saturation gets only the band above the split and
            // the dry side gets the low band. Fully off, the whole signal is saturated and the sub
            // band is 0; in between, both follow share.
            saturationBuffer.setSample (ch, i, share == 1 ? high : (share == 0 ? dry : dry + share * (high - dry)));
        }
    }

    // The warmth follows its smoother sample by sample, bypassed too; each path applies it.
    for (int i = 0; i < numSamples; ++i)
        warmthValues[(size_t) i] = warmthSmoothed.getNextValue();

    // Saturation, in the quality's path (and the outgoing one's while the quality changes).
    if (changingQuality)
        for (int ch = 0; ch < k; ++ch)
            outgoingSaturation.copyFrom (ch, 0, saturationBuffer, ch, 0, numSamples);

    // A curve that comes back catches up; then this block joins what it catches up from.
    if (wetPathNeeded)
    {
        // catchUp runs before this block is pushed into recentInput, so its replay ends at the
        // sample just before the block, where saturate then picks up.
        catchUp (*paths[(size_t) quality]);

        if (changingQuality)
            catchUp (*paths[(size_t) outgoingQuality]);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            recentInput[ch].push_back (saturationBuffer.getSample (std::min (ch, k - 1), i));
            // Push then pop keeps recentInput at its 20 ms.
            recentInput[ch].pop_front();
        }
    }

    if (wetPathNeeded)
    {
        saturate (*paths[(size_t) quality], saturationBuffer, k, numSamples);

        if (changingQuality)
            saturate (*paths[(size_t) outgoingQuality], outgoingSaturation, k, numSamples);
    }

    // The block's last drive and warmth start the next block's drive ramp and give catchUp its
    // resting values.
    driveBefore = driveValues[(size_t) numSamples - 1];
    warmthBefore = warmthValues[(size_t) numSamples - 1];
    // Capped at 2^30 so a long run cannot overflow it.
    fadeElapsed = std::min (fadeElapsed + numSamples, (long long) 1 << 30);

    // Mix: the dry share and the sub band through the quality's dry side, the saturated signal
    // added; while the quality changes, the same through the outgoing quality's, faded out;
    // then cuts and gain.
    juce::AudioBuffer<Sample> wetShares (1, numSamples), gains (1, numSamples), blends (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // Along 6t^5 - 15t^4 + 10t^3, whose slope and curvature vanish at both ends.
        const Sample t = bypassFade.getNextValue();
        const Sample bypassed = ease (t);
        const Sample wetShare = mixSmoothed.getNextValue() * (Sample (1) - bypassed);
        wetShares.setSample (0, i, wetShare);
        // The output gain fades towards unity as the bypass completes.
        gains.setSample (0, i, (Sample (1) - bypassed) * outputGainSmoothed.getNextValue() + bypassed);

        if (changingQuality)
        {
            // For the first 20 ms the incoming quality's blend is 0, so only the outgoing quality
            // is heard; then qualityFade takes the blend to 1 over 8 ms.
            if (warmUpLeft > 0)
            {
                --warmUpLeft;
                blends.setSample (0, i, 0);
            }
            else
            {
                qualityFade.setTargetValue (1);
                blends.setSample (0, i, ease (qualityFade.getNextValue()));
            }
        }

        for (int ch = 0; ch < k; ++ch)
            drySideBuffer.setSample (
                ch, i, (Sample (1) - wetShare) * dryBuffer.getSample (ch, i) + wetShare * wetGain * subBuffer.getSample (ch, i));
    }

    if (changingQuality)
        for (int ch = 0; ch < k; ++ch)
            outgoingDrySide.copyFrom (ch, 0, drySideBuffer, ch, 0, numSamples);

    roundTrip (*paths[(size_t) quality], drySideBuffer, k, numSamples);

    if (changingQuality)
        roundTrip (*paths[(size_t) outgoingQuality], outgoingDrySide, k, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < k; ++ch)
        {
            Sample mixed = drySideBuffer.getSample (ch, i);

            if (wetPathNeeded)
                mixed += wetShares.getSample (0, i) * wetGain * saturationBuffer.getSample (ch, i);

            if (changingQuality && blends.getSample (0, i) < 1)
            {
                Sample old = outgoingDrySide.getSample (ch, i);

                if (wetPathNeeded)
                    old += wetShares.getSample (0, i) * wetGain * outgoingSaturation.getSample (ch, i);

                // Crossfade from the outgoing quality's full mix to the incoming one's.
                mixed = old + blends.getSample (0, i) * (mixed - old);
            }

            // The glides step once per sample. Channel 1 steps them again at the same i, which
            // writes the same values.
            lowCutGlide.step (*lowCutFilter[0].coefficients, i);
            highCutGlide.step (*highCutFilter[0].coefficients, i);
            // Low cut, then high cut, on the mixed signal.
            const Sample cut = run (highCutFilter[ch], run (lowCutFilter[ch], mixed));
            buffer.setSample (ch, i, gains.getSample (0, i) * cut);
        }
    }

    lowCutGlide.finish (*lowCutFilter[0].coefficients, numSamples);
    highCutGlide.finish (*highCutFilter[0].coefficients, numSamples);

    // The change ends only after the warm-up and a finished fade; from the next block the outgoing
    // path is no longer processed.
    if (changingQuality && warmUpLeft == 0 && ! qualityFade.isSmoothing() && qualityFade.getCurrentValue() >= 1)
        changingQuality = false;
}

// The templates are defined in this file, so both sample types are instantiated here.
template class ReferenceEngine<float>;
template class ReferenceEngine<double>;
