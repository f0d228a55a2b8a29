#pragma once

#include "AutoGain.h"
#include "BandSplit.h"
#include "FilterDesign.h"
#include "MixStage.h"
#include "Quality.h"
#include "SaturationStage.h"
#include "SaturationType.h"
#include "ShortDelay.h"
#include "SignalHistory.h"
#include "WarmthControl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>

// The whole signal path, in place on at most two channels, allocating nothing once prepared:
//
//   input ──► guard (non-finite to silence, input peaks) ──► dry copy
//   dry ──► BandSplit ──► sub band (< 80 Hz) ──────────────────────────────┐
//                     └─► to saturate ──► SaturationStage: warmth, curves ─┤ (2x, 4x or 8x)
//   dry ───────────────────────────────────────────────────────────────────┤
//                                                                          ▼
//       MixStage: (dry share + sub band) through the oversampler's filters, + wet share
//                 (sub band and saturated band times the AutoGain, when it is on)
//                 ──► low cut ──► high cut ──► output gain ──► guard (runaways, output peaks)
//
// Bypass, sub protection and the character switch fade over 8 ms; every setting of every quality
// has the same phase and one latency. A change of quality lets the new one settle unheard for
// 20 ms, then crossfades over 8 ms. Fully bypassed, the saturation rests; leaving bypass, it is
// first played the last 20 ms of its input, unheard, and so is a curve that comes back.
class KestrinEngine
{
public:
    KestrinEngine() = default;

    void prepare (double newSampleRate, int samplesPerBlock);
    void reset();
    // Starts every control at its target, as if it had been there all along: no ramps, no
    // fades, no crossfade. For a render or a test that begins with its settings in place.
    void jumpToTargets() noexcept;
    // The quality set last at once, without letting it settle or fading to it: for a start,
    // before anything plays.
    void jumpToQuality() noexcept;
    // The latency of the qualities set last (a change in progress counts as done): the larger of
    // the live and the render quality's, so that it stays put when a host starts to render; the
    // one that plays is delayed to it by whole samples.
    int getLatencySamples() const noexcept { return std::max (mixer.getLatency (liveQuality), mixer.getLatency (renderQuality)); }
    int getLatencySamples (Quality q) const noexcept { return mixer.getLatency (q); }

    void setDrive (float percent) { saturation.setDrive (percent); }
    void setWarmth (float percent)
    {
        warmth.setWarmth (percent);
        saturation.setWarmth (percent);
    }
    void setSaturationType (SaturationType type) { saturation.setType (type); }
    void setMix (float percent) { mixer.setMix (percent); }
    void setOutputGain (float decibels) { mixer.setOutputGain (decibels); }
    void setHighCut (float hz) { mixer.setHighCut (hz); }
    void setLowCut (float hz) { mixer.setLowCut (hz); }
    void setSubProtection (bool enabled) { bandSplit.setProtection (enabled); }
    // The quality that plays live, and the one that plays while rendering offline (a host's
    // export, a file render): the switch between the two is at once, not crossfaded.
    void setQuality (Quality quality) noexcept
    {
        liveQuality = quality;
        mixer.setQuality (playingQuality());
    }
    void setRenderQuality (Quality quality) noexcept
    {
        renderQuality = quality;
        mixer.setQuality (playingQuality());
    }
    void setRendering (bool offline) noexcept;
    void setAutoGain (bool enabled) { autoGain.setEnabled (enabled); }
    // Also set by every process call.
    void setBypass (bool bypassed) { mixer.setBypass (bypassed); }

    // A block longer than the prepared size is processed in slices of that size.
    void process (juce::AudioBuffer<float>& buffer, bool bypass);

    float applySaturation (float input, float drive, SaturationType type, int channel)
    {
        return saturation.applySaturation (input, drive, type, channel);
    }

    // How a drive (0 to 1) reaches the curves: not at all below the rest threshold, shaped,
    // and with the curve's share of the result growing from 0 to 1 over the lowest drives.
    static constexpr float driveRestThreshold = Kestrin::Drive::restThreshold;
    static float shapeDrive (float drive) noexcept { return Kestrin::Drive::shape (drive); }
    static float driveEffect (float drive) noexcept { return Kestrin::Drive::effect (drive); }
    static constexpr double maxCornerRatio = Kestrin::FilterDesign::maxCornerRatio;

    // Read-only views for tests and tools.
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    float getTypeCrossfade() const noexcept { return saturation.getTypeCrossfade(); }
    SaturationType getSaturationType() const noexcept { return saturation.getType(); }
    float getHighCutFrequency() const noexcept { return mixer.getHighCutFrequency(); }
    float getLowCutFrequency() const noexcept { return mixer.getLowCutFrequency(); }
    bool isSubProtectionEnabled() const noexcept { return bandSplit.isProtecting(); }
    // The quality that plays (the render quality while rendering).
    Quality getQuality() const noexcept { return mixer.getRequestedQuality(); }
    Quality getLiveQuality() const noexcept { return liveQuality; }
    // True from a change of quality until its crossfade has ended.
    bool isChangingQuality() const noexcept
    {
        return mixer.isChangingQuality() || mixer.getQuality() != mixer.getRequestedQuality();
    }
    // False once bypass has faded in: the curves and the oversampler then rest.
    bool isSaturating() const noexcept { return mixer.needsSaturatedSignal(); }
    float getDriveTarget() const noexcept { return saturation.getDriveTarget(); }
    float getWarmthTarget() const noexcept { return warmth.getTarget(); }
    float getMixTarget() const noexcept { return mixer.getMixTarget(); }
    float getOutputGainTarget() const noexcept { return mixer.getOutputGainTarget(); }
    bool isAutoGainEnabled() const noexcept { return autoGain.isEnabled(); }
    // Samples the output guard has muted as a runaway since prepare(), for tools that report it.
    juce::int64 getSamplesMuted() const noexcept { return samplesMuted; }

    std::atomic<float> inputLevelLeft { 0.0f };
    std::atomic<float> inputLevelRight { 0.0f };
    std::atomic<float> outputLevelLeft { 0.0f };
    std::atomic<float> outputLevelRight { 0.0f };

private:
    void processSlice (float* const* channels, int numChannels, int numSamples) noexcept;
    // Silences non-finite input samples and gives the input peaks.
    void guardInput (float* const* in, int numChannels, int numSamples, float (&peaks)[2]) noexcept;
    // Mutes the slice and resets on a runaway output; raises the output peaks.
    void guardOutput (float* const* out, int numChannels, int numSamples, float (&peaks)[2]) noexcept;

    Quality playingQuality() const noexcept { return rendering ? renderQuality : liveQuality; }

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    juce::int64 samplesMuted = 0;
    Quality liveQuality = Quality::Standard, renderQuality = Quality::Standard;
    bool rendering = false, renderingSwitched = false;
    // What the quality that plays lacks of the latency reported.
    Kestrin::ShortDelay latencyPad;

    Kestrin::BandSplit bandSplit;
    Kestrin::WarmthControl warmth;
    Kestrin::SaturationStage saturation;
    Kestrin::AutoGain autoGain;
    Kestrin::MixStage mixer;

    // Two channels each, whatever the host's count: the input, the sub band, the signal that
    // goes through warmth and saturation, and its copy for the outgoing quality of a change.
    juce::AudioBuffer<float> dryBuffer, subBuffer, saturationBuffer, outgoingBuffer;

    // What the saturation was given last, for a start after bypass.
    static constexpr double resumeSeconds = 0.02;
    Kestrin::SignalHistory saturationInput;
    bool wasSaturating = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinEngine)
};
