#pragma once

#include "PeriodicResampler.h"
#include "dsp/KestrinEngine.h"

#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

// The signal path written the plain way: the framework's filters sample by sample (designed
// and run in double, the signal in Sample between them), the framework's oversampler for the
// saturation and a second one, with nothing between up and down, for the dry side, and every
// formula evaluated per sample with the standard library. In float it is the reference the
// optimised KestrinEngine is held to; in double it is, to within 1e-12 or so, the exact
// design, against which both float engines can be measured.
//
// Each quality has its own pair of oversamplers (the framework's, with a stage per factor of
// two) and its own curve memory. The averaging qualities take each curve's exact mean over
// the step between two top-rate samples where the curve has its corner: the trapezoid of the
// two values plus the mean of the corner's polynomial (from its antiderivative, in double)
// less that polynomial's trapezoid.
//
// The warmth runs in each quality's path: Standard's at the input rate, before upsampling; High's
// and Best's at the top rate, each of its filters once per phase of the rate ratio (phase p
// takes the top-rate samples p after each input sample's place), at the input rate's design.
//
// A change of character fades over 8 ms from what was heard (a curve, or the mix a running fade
// had reached) to the new curve, sample by sample at the top rate. A curve with memory that
// comes back after sitting out is first played the last 20 ms of the saturation's input,
// through a fresh oversampler of its quality, alone and unheard.
//
// useIdealBandLimit() gives every quality instead the ideal of the design: the saturation at a
// higher rate (IdealRender takes 64 times) with an exact band limit both ways in place of the
// oversampler's filters, each block taken as one period of a periodic signal (see
// PeriodicResampler), the warmth per phase and the curves' memories per phase as High and Best
// run them. It is exact, and meant, for a steady periodic input fed one whole period per block
// with the settings at rest (IdealRender); the rest of the path is as above.
template <typename Sample>
class ReferenceEngine
{
public:
    ReferenceEngine();

    void prepare (double newSampleRate, int samplesPerBlock);
    void reset();
    void jumpToTargets();

    void setDrive (float percent);
    void setWarmth (float percent);
    void setSaturationType (SaturationType type);
    void setMix (float percent);
    void setOutputGain (float decibels);
    void setHighCut (float hz);
    void setLowCut (float hz);
    void setSubProtection (bool enabled);
    void setBypass (bool bypassed) { bypassFade.setTargetValue (bypassed ? 1 : 0); }
    void setQuality (Quality quality) { requestedQuality = quality; }
    // Before prepare(): every quality at `factor` times the rate, band-limited exactly, the curves
    // averaged over each step (with their memories per phase and the lift, as High and Best do)
    // or, without averageCurves, evaluated sample by sample.
    void useIdealBandLimit (int factor, bool averageCurves);
    // A constant gain on the wet signal (the sub band and the saturated band): Auto Gain at rest.
    void setWetGain (Sample gain) { wetGain = gain; }

    void process (juce::AudioBuffer<Sample>& buffer, bool bypass);

    Sample applySaturation (Sample input, Sample drive, SaturationType type, int channel);

    // The warmth stage's shaped copy of x, from its 200 Hz band lp and 800 Hz band bp.
    static Sample warmthCopy (Sample x, Sample lp, Sample bp, Sample w, Sample g)
    {
        return Sample (0.75) * std::tanh (g * x) + Sample (0.2) * std::tanh ((Sample (1) + Sample (3) * w) * lp)
               + Sample (0.35) * w * (bp - std::tanh (bp));
    }

private:
    using Filter = juce::dsp::IIR::Filter<double>;

    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    // A filter's coefficients moving to a new design over a number of samples, blended along the
    // eased course; `step` sets those of the i-th sample of the block, `finish` ends the block.
    struct Glide
    {
        std::array<double, 5> from {}, to {};
        int length = 0, done = 0;

        void start (Coefficients& set, const std::array<double, 6>& design, int samples);
        void step (Coefficients& set, int i) const;
        void finish (Coefficients& set, int numSamples, bool now = false);
    };

    using FilterPair = std::array<Filter, 2>;

    // One path's warmth: its filters per phase (Standard uses the first) and channel, sharing one
    // set of coefficients each, and its shelves' glides.
    struct Warmth
    {
        std::vector<FilterPair> lowpass, bandpass, lowShelf, highShelf; // per phase
        Coefficients::Ptr lowpassSet, bandpassSet, lowShelfSet, highShelfSet;
        Glide lowShelfGlide, highShelfGlide;
        Sample lastWarmth = -1;
        double sampleRate = 44100.0;

        void setPhases (int phases);
        void prepare (double rate, double lowBand, double midBand, double lowShelfCorner, double highShelfCorner);
        void setWarmth (Sample percent);
        void reset();
        // In place over the block's samples at `factor` times the input rate, with the warmth (0 to 1)
        // at each input sample.
        void process (juce::dsp::AudioBlock<Sample>& block, int numChannels, int factor, const std::vector<Sample>& values);
    };

    // One quality's oversamplers, warmth and memory; or the ideal's, whose resampler stands in
    // for the oversamplers (they keep a dummy stage, to be prepared like the others).
    struct Path
    {
        explicit Path (Quality quality);
        Path (int topFactor, bool averagesCurves);
        void setUp (int topFactor, bool averagesCurves);

        juce::dsp::Oversampling<Sample> saturation { 2 }, drySide { 2 }, primer { 2 };
        Warmth warmth, primerWarmth;
        int factor = 2;
        std::array<bool, numSaturationTypes> running {};
        int phases = 1;
        bool averages = false;
        bool warmsAtTop = false; // the warmth at the top rate, per phase
        double lift = 0.0;
        Sample biasKeep = 0, biasTake = 0;
        std::vector<std::array<Sample, 2>> tapeLag, tapeSmooth; // per phase
        Sample tubeBias[2] {};
        std::vector<FilterPair> tubeHighpass;
        Sample lastInput[2] {}, lastLifted[2] {}, dryLastInput[2] {}, dryLastLifted[2] {};
        // The alignment delay at the top rate, before each way down: a queue per channel.
        int alignment = 0;
        std::vector<Sample> delayed[2], dryDelayed[2];
        // The ideal's: its factor (0 for the oversamplers), its resampler and its top-rate signal.
        int idealFactor = 0;
        std::unique_ptr<PeriodicResampler> resampler;
        juce::AudioBuffer<Sample> top;
    };

    static void delayTop (std::vector<Sample> (&queues)[2], juce::dsp::AudioBlock<Sample>& up, int numChannels);
    // The path's way up and down: the oversampler given, or the ideal's resampler.
    static juce::dsp::AudioBlock<Sample> raise (Path& path, juce::dsp::Oversampling<Sample>& oversampling,
                                                juce::dsp::AudioBlock<Sample>& block, int numChannels);
    static void lower (Path& path, juce::dsp::Oversampling<Sample>& oversampling, juce::dsp::AudioBlock<Sample>& block,
                       int numChannels);

    void resetPath (Path& path);
    void saturate (Path& path, juce::AudioBuffer<Sample>& buffer, int numChannels, int numSamples);
    void roundTrip (Path& path, juce::AudioBuffer<Sample>& buffer, int numChannels, int numSamples);
    void liftTop (const Path& path, juce::AudioBuffer<Sample>& buffer, int numChannels, int numSamples, Sample (&last)[2]);
    Sample curve (Path& path, Sample input, Sample drive, SaturationType type, int channel, int phase = 0);
    Sample averageCurve (Path& path, Sample previous, Sample input, Sample drive, SaturationType type, int channel, int phase);
    static Sample run (Filter& filter, Sample x) { return (Sample) filter.processSample ((double) x); }
    double limitCorner (double hz) const noexcept;
    void designFilters();

    Glide lowCutGlide, highCutGlide;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    SaturationType saturationType = SaturationType::Tape;
    std::array<Sample, numSaturationTypes> outgoingShares {}; // when the fade began
    long long fadeElapsed = 1 << 30;                          // input samples from the change to the block
    Sample fadeLength = 1;

    // Every switch's fade runs along 6t^5 - 15t^4 + 10t^3, whose slope and curvature vanish at both ends.
    static Sample ease (Sample t) { return t * t * t * (t * (Sample (6) * t - Sample (15)) + Sample (10)); }
    bool fading() const { return (Sample) fadeElapsed < fadeLength; }
    bool heard (SaturationType t) const { return t == saturationType || (fading() && outgoingShares[(size_t) t] > 0); }
    // The new curve's progress after top-rate sample s of the block, at `factor` times the rate.
    Sample progress (int s, int factor) const
    {
        return ease (std::min (Sample (1), (Sample) (fadeElapsed * factor + s + 1) / (fadeLength * (Sample) factor)));
    }
    void catchUp (Path& path);
    std::deque<Sample> recentInput[2]; // the saturation's input over the last 20 ms

    Filter highCutFilter[2], lowCutFilter[2], splitHighpass[2], splitLowpass[2];

    Sample highCutFrequency = 20000, lowCutFrequency = 20;
    bool subProtectionEnabled = true;

    // A control's glide: a straight line to each new target, then the mean of its last 5 ms.
    struct Glided
    {
        juce::SmoothedValue<Sample> line { 0 };
        std::deque<Sample> recent { Sample (0) };
        int settled = 1;

        void reset (double rate, double seconds)
        {
            line.reset (rate, seconds - 0.005);
            recent.assign ((size_t) std::max (1L, std::lround (0.005 * rate)), line.getTargetValue());
            settled = (int) recent.size();
        }

        void setTargetValue (Sample target)
        {
            line.setTargetValue (target);

            if (line.isSmoothing() || line.getCurrentValue() != getCurrentValue())
                settled = 0;
        }

        void setCurrentAndTargetValue (Sample value)
        {
            line.setCurrentAndTargetValue (value);
            std::fill (recent.begin(), recent.end(), value);
            settled = (int) recent.size();
        }

        Sample getTargetValue() const { return line.getTargetValue(); }
        Sample getCurrentValue() const
        {
            Sample sum = 0;

            for (auto v : recent)
                sum += v;

            return settled >= (int) recent.size() ? line.getTargetValue() : sum / (Sample) recent.size();
        }

        Sample getNextValue()
        {
            if (settled >= (int) recent.size())
                return line.getTargetValue();

            recent.pop_front();
            recent.push_back (line.getNextValue());
            settled = line.isSmoothing() ? 0 : settled + 1;
            return getCurrentValue();
        }
    };

    Glided driveSmoothed, warmthSmoothed, mixSmoothed, outputGainSmoothed;
    std::vector<Sample> driveValues;  // this block's, per sample
    Sample driveBefore = 0;           // at the sample before the block
    std::vector<Sample> warmthValues; // this block's, per sample
    Sample warmthBefore = 0;
    juce::SmoothedValue<Sample> bypassFade { 0 }, subFade { 1 };
    Sample wetGain = 1;

    std::array<std::unique_ptr<Path>, numQualities> paths;
    Quality quality = Quality::Standard, outgoingQuality = Quality::Standard, requestedQuality = Quality::Standard;
    bool changingQuality = false;
    int warmUpLeft = 0;
    juce::SmoothedValue<Sample> qualityFade { 0 };

    juce::AudioBuffer<Sample> dryBuffer, subBuffer, saturationBuffer, drySideBuffer, outgoingSaturation, outgoingDrySide;
};
