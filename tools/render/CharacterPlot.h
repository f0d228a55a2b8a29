#pragma once

#include "files/FileRenderer.h"
#include "dsp/KestrinEngine.h"

#include <juce_graphics/juce_graphics.h>

namespace Kestrin
{
// A picture of the saturation characters side by side: the transfer curve of each
// (output against input of the saturation stage) and the harmonics a 1 kHz sine gains
// through the whole plug-in.
class CharacterPlot
{
public:
    static constexpr int width = 1600, height = 900;
    static constexpr float defaultDrivePercent = 60.0f; // when neither the options nor a state set one
    static constexpr double sampleRate = 48000.0, toneHz = 1000.0, toneDecibels = -6.0;

    struct Character
    {
        juce::String name;
        double traceHz = 0.0;                     // the sine that traces a curve with memory; 0: read point by point
        std::vector<juce::Point<float>> transfer; // (input, output) of the saturation stage
        std::vector<float> spectrum;              // dB per bin, against a full-scale sine
        double binWidth = 1.0;
        double thdPercent = 0.0; // harmonics 2 and up against the fundamental, by amplitude
    };

    // The settings with the default drive filled in where nothing set one.
    static RenderSettings withDemoDrive (RenderSettings settings);

    // Measures every character at the settings, each with its own type.
    explicit CharacterPlot (const RenderSettings& settings);

    juce::Image draw() const;

    // Where the pictures of character `index` (in the order of their values) are, in pixels.
    static juce::Rectangle<int> transferArea (int index);
    static juce::Rectangle<int> spectrumArea (int index);
    static constexpr double highestHz = 20000.0;

private:
    RenderSettings settings;
    float drivePercent = 0.0f;
    std::vector<Character> characters;
};
} // namespace Kestrin
