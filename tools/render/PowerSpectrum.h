#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace Kestrin
{
// The averaged power spectrum of a signal fed to it block by block: Hann-windowed frames
// overlapping by half, every channel counted alike. Levels read in dB against a full-scale
// sine, so a sine of amplitude A peaks at 20 log10 (A).
class PowerSpectrum
{
public:
    PowerSpectrum (double sampleRate, int numChannels, int fftOrder);

    // Frames of about 3 Hz resolution at any sample rate.
    static int orderFor (double sampleRate);

    void add (const juce::AudioBuffer<float>& audio, int numSamples);

    // Analyses a signal shorter than one frame on its own; call once all audio is added.
    void finish();

    double getBinWidth() const noexcept { return sampleRate / (double) fftSize; }
    int getNumFrames() const noexcept { return framesAnalysed; }
    int getFrameSize() const noexcept { return fftSize; }

    // One level per bin, from 0 Hz to Nyquist; very low for bins of silence.
    std::vector<float> getDecibels() const;

    static constexpr float floorDecibels = -200.0f;

private:
    void analyse (int length);

    double sampleRate;
    int fftSize;
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<juce::dsp::Complex<float>> packed, transformed;
    juce::AudioBuffer<float> frame;
    int filled = 0;
    std::vector<double> powerSum;
    double normaliser = 0.0;
    int framesAnalysed = 0;
};
} // namespace Kestrin
