#pragma once

#include "files/FileRenderer.h"
#include "PowerSpectrum.h"
#include "files/WaveformOverview.h"

#include <juce_graphics/juce_graphics.h>

namespace Kestrin
{
// Watches one render and draws it: the input and output waveforms (lowest and highest
// sample per pixel column, each channel in a lane of its own) and the averaged spectrum
// of the output over the input's. Everything is gathered while the audio streams past.
class RenderPlot final : public RenderObserver
{
public:
    static constexpr int width = 1200, height = 800;

    void started (double sampleRate, int numChannels, juce::int64 lengthInSamples) override;
    void inputBlock (const juce::AudioBuffer<float>& audio, int numSamples) override;
    void outputBlock (const juce::AudioBuffer<float>& audio, int numSamples) override;

    struct Caption
    {
        juce::String inputName, outputName, settings;
    };

    juce::Image draw (const Caption& caption);

    // The areas the picture is made of, in pixels; the waveforms get one column per pixel.
    static juce::Rectangle<int> inputWaveformArea();
    static juce::Rectangle<int> outputWaveformArea();
    static juce::Rectangle<int> spectrumArea();
    // The lowest frequency the spectrum shows.
    static constexpr double lowestHz = 20.0;

private:
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 lengthInSamples = 0;
    std::unique_ptr<WaveformOverview> inputOverview, outputOverview;
    std::unique_ptr<PowerSpectrum> inputSpectrum, outputSpectrum;
};

// "TUBE · DRIVE 60 % · WARMTH 25 % ..." for the settings a render starts from.
juce::String describeSettings (const RenderSettings& settings, bool withType = true);
} // namespace Kestrin
