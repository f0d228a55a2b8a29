/*
 * Draws the render's summary picture: a heading, the input and output waveforms, and their spectra
 * on one graph. started sizes a waveform overview and a power spectrum for each side, inputBlock
 * and outputBlock feed them block by block, and draw finishes the spectra and paints everything
 * gathered, so started has to come before any block. describeSettings builds the settings line of
 * a caption by applying the settings to a fresh processor and reading its parameters back.
 */
#include "RenderPlot.h"

#include "gui/KestrinTheme.h"
#include "ParameterOptions.h"
#include "PlotCanvas.h"
#include "plugin/PluginProcessor.h"

namespace Kestrin
{
namespace
{
// Pixel edges shared by the heading and every graph, so each graph is 1088 pixels wide, one
// waveform column per pixel.
constexpr int left = 80, right = 1168;

// peak is a linear gain; zero or less reads as minus infinity, while 0.5 gives about -6.0 dBFS
// with one decimal.
juce::String peakText (float peak)
{
    if (peak <= 0.0f)
        return "peak " + Plot::minusSign() + "inf dBFS";

    return "peak " + Plot::numberText (juce::Decibels::gainToDecibels (peak), 1) + " dBFS";
}

// One lane per channel, stacked, each spanning -scale to +scale.
Plot::Graph laneOf (juce::Rectangle<int> area, int channel, int numChannels, float scale)
{
    // A 130-pixel stereo area gives two 65-pixel lanes; x runs over pixel columns, so a column
    // index maps straight onto its pixel.
    const auto laneHeight = (float) area.getHeight() / (float) numChannels;
    const auto laneArea = area.toFloat().withHeight (laneHeight).translated (0.0f, laneHeight * (float) channel);
    return { laneArea, { 0.0, (double) area.getWidth() }, { -scale, scale } };
}

void drawLanes (juce::Graphics& g, juce::Rectangle<int> area, int numChannels, float scale)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto lane = laneOf (area, ch, numChannels, scale);
        std::vector<Plot::Tick> levels { { 0.0, numChannels == 1 ? "M" : (ch == 0 ? "L" : "R") } };

        // The comparison is strict, so at a scale of 1 the lines at plus and minus 1, which lie on
        // the lane's edges, are left out.
        for (auto level : { -1.0, -0.5, 0.5, 1.0 })
            if (std::abs (level) < scale)
                levels.push_back ({ level, {} });

        lane.drawGrid (g, {}, levels);

        if (ch > 0)
        {
            g.setColour (Colors::panelHighlight.brighter (0.1f));
            g.fillRect (lane.getArea().withHeight (1.0f));
        }
    }
}

void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const WaveformOverview& overview, float scale,
                   juce::Colour colour)
{
    g.setColour (colour);

    for (int ch = 0; ch < overview.getNumChannels(); ++ch)
    {
        const auto lane = laneOf (area, ch, overview.getNumChannels(), scale);

        for (int column = 0; column < std::min (overview.getNumColumns(), area.getWidth()); ++column)
        {
            const auto span = overview.getColumn (ch, column);

            if (span.isEmpty())
                continue;

            // Values beyond the scale are clamped to the lane, and each column is at least one
            // pixel tall so a flat stretch still shows.
            const auto top = lane.yFor (juce::jlimit (-scale, scale, span.high));
            const auto bottom = lane.yFor (juce::jlimit (-scale, scale, span.low));
            g.fillRect (juce::Rectangle<float> ((float) (area.getX() + column), top, 1.0f, std::max (1.0f, bottom - top)));
        }
    }
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, double seconds)
{
    // A zero-length file still gets a one-second axis rather than an empty range.
    const auto span = seconds > 0.0 ? seconds : 1.0;
    const Plot::Scale time { 0.0, span };
    const auto step = Plot::niceStep (span, 10);
    const Plot::Graph axis (area.toFloat(), time, { 0.0, 1.0 });
    axis.drawGrid (g, Plot::evenTicks (time, step, [step] (double t) { return Plot::timeText (t, step); }), {});
}

juce::String formatValue (const juce::RangedAudioParameter& parameter)
{
    const auto value = parameter.convertFrom0to1 (parameter.getValue());
    const auto label = parameter.getLabel();

    // Choice and bool are tested before the label, so their text never carries a unit.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->getCurrentChoiceName().toUpperCase();

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return value > 0.5f ? "ON" : "OFF";

    if (label == "Hz")
        return Plot::frequencyText (value);

    // Values are rounded to one decimal, 12.34 to 12.3, and decibel values above zero gain a plus
    // sign.
    const auto number = Plot::numberText (std::round (value * 10.0f) / 10.0f);
    return (label == "dB" && value > 0.0f ? "+" : "") + number + " " + label;
}
} // namespace

// The saturation type, when asked for, goes first; bypass appears only as BYPASSED when on; every
// other option reads as its upper-case name and value, all joined with the caption separator.
juce::String describeSettings (const RenderSettings& settings, bool withType)
{
    KestrinAudioProcessor processor;
    applySettings (processor, settings);
    juce::StringArray parts;

    for (const auto& option : getParameterOptions())
    {
        auto* parameter = processor.apvts.getParameter (option.parameterID);
        const auto value = formatValue (*parameter);

        if (juce::String (option.parameterID) == Parameters::ID::saturationType)
        {
            if (withType)
                parts.insert (0, value);
        }
        else if (juce::String (option.parameterID) == Parameters::ID::bypass)
        {
            if (value == "ON")
                parts.add ("BYPASSED");
        }
        else
            parts.add (parameter->getName (64).toUpperCase() + " " + value);
    }

    return parts.joinIntoString (Plot::separator());
}

// Input, output and spectrum areas stack downward with 52-pixel gaps, which hold the captions
// drawn 20 pixels above each area.
juce::Rectangle<int> RenderPlot::inputWaveformArea()
{
    return { left, 142, right - left, 130 };
}
juce::Rectangle<int> RenderPlot::outputWaveformArea()
{
    return { left, 324, right - left, 130 };
}
juce::Rectangle<int> RenderPlot::spectrumArea()
{
    return { left, 506, right - left, 246 };
}

// Both overviews get one column per pixel of waveform width, and both spectra use the frame order
// orderFor picks for this rate.
void RenderPlot::started (double rate, int channels, juce::int64 length)
{
    sampleRate = rate;
    numChannels = channels;
    lengthInSamples = length;
    const auto columns = inputWaveformArea().getWidth();
    inputOverview = std::make_unique<WaveformOverview> (columns, channels, length);
    outputOverview = std::make_unique<WaveformOverview> (columns, channels, length);
    inputSpectrum = std::make_unique<PowerSpectrum> (rate, channels, PowerSpectrum::orderFor (rate));
    outputSpectrum = std::make_unique<PowerSpectrum> (rate, channels, PowerSpectrum::orderFor (rate));
}

void RenderPlot::inputBlock (const juce::AudioBuffer<float>& audio, int numSamples)
{
    inputOverview->add (audio, numSamples);
    inputSpectrum->add (audio, numSamples);
}

void RenderPlot::outputBlock (const juce::AudioBuffer<float>& audio, int numSamples)
{
    outputOverview->add (audio, numSamples);
    outputSpectrum->add (audio, numSamples);
}

juce::Image RenderPlot::draw (const Caption& caption)
{
    // If started was never called, empty overviews and spectra of zero length are made from the
    // stored rate and channel count, so the drawing below still has objects to read.
    if (inputOverview == nullptr)
        started (sampleRate, numChannels, 0);

    // finish only analyses when no full frame was, so a signal shorter than one frame still yields
    // a spectrum.
    inputSpectrum->finish();
    outputSpectrum->finish();

    auto image = Plot::makeCanvas (width, height);
    juce::Graphics g (image);
    const auto seconds = (double) lengthInSamples / sampleRate;

    Plot::drawHeading (g, { (float) left, 16.0f, (float) (right - left), 94.0f }, caption.outputName,
                       { "Rendered from " + caption.inputName + Plot::separator() + Plot::frequencyText (sampleRate)
                             + Plot::separator() + (numChannels == 1 ? "mono" : "stereo") + Plot::separator()
                             + Plot::durationText (seconds),
                         caption.settings });

    // Both waveforms share one scale, so that what the render did to the level shows.
    const auto scale = std::max ({ 1.0f, inputOverview->getPeak(), outputOverview->getPeak() });

    // Only the output panel has a ghost; the input panel draws its waveform alone.
    for (auto [area, overview, ghost, name, colour] :
         { std::tuple { inputWaveformArea(), inputOverview.get(), (WaveformOverview*) nullptr, "Input", Colors::metalMid },
           std::tuple { outputWaveformArea(), outputOverview.get(), inputOverview.get(), "Output", Colors::accent } })
    {
        Plot::drawCaption (g, { (float) left, (float) area.getY() - 20.0f }, name, colour);
        Plot::drawNote (g, (float) right, (float) area.getY() - 20.0f, peakText (overview->getPeak()));

        const Plot::Graph frame (area.toFloat(), {}, {});
        frame.drawBackground (g);
        drawTimeAxis (g, area, seconds);
        drawLanes (g, area, numChannels, scale);

        // The input behind the output shows what the render took away or added.
        if (ghost != nullptr)
            drawWaveform (g, area, *ghost, scale, Colors::textDim.withAlpha (0.55f));

        drawWaveform (g, area, *overview, scale, colour);
        frame.drawFrame (g);
    }

    // The spectrum: 20 Hz to Nyquist, levels against a full-scale sine.
    const auto output = outputSpectrum->getDecibels();
    const auto loudest = *std::max_element (output.begin(), output.end());
    // The dB scale's top is the loudest bin rounded up to a multiple of 10, never below 0: -3.2 dB
    // gives 0, 4.5 dB gives 10; the scale spans 120 dB below it.
    const auto top = std::max (0.0, 10.0 * std::ceil (loudest / 10.0));
    // Logarithmic in frequency from lowestHz to Nyquist, kept at least an octave wide when the
    // rate is very low.
    const Plot::Scale hertz { lowestHz, std::max (lowestHz * 2.0, sampleRate / 2.0), true };
    const Plot::Scale decibels { top - 120.0, top };
    const auto area = spectrumArea().toFloat();
    const Plot::Graph spectrum (area, hertz, decibels);

    auto x = Plot::drawCaption (g, { (float) left, area.getY() - 20.0f }, "Output spectrum", Colors::accent);
    // drawCaption returns its width, so the Input legend starts 24 pixels after the Output one.
    x += 24.0f;
    Plot::drawCaption (g, { (float) left + x, area.getY() - 20.0f }, "Input", Colors::metalMid);
    const auto frames = outputSpectrum->getNumFrames();
    Plot::drawNote (g, (float) right, area.getY() - 20.0f,
                    frames > 1 ? "Hann window, " + juce::String (frames) + " frames of "
                                     + juce::String (outputSpectrum->getFrameSize()) + " samples averaged"
                               : "Hann window over the whole file");

    spectrum.drawBackground (g);
    // Gridlines every 10 dB, every second one labelled.
    spectrum.drawGrid (g, Plot::frequencyTicks (hertz),
                       Plot::evenTicks (
                           decibels, 10.0, [] (double db) { return Plot::numberText (db); }, 2));
    // The input goes first as an unfilled trace so the filled output draws over it.
    spectrum.drawSpectrum (g, inputSpectrum->getDecibels(), inputSpectrum->getBinWidth(), Colors::metalMid.withAlpha (0.7f),
                           false);
    spectrum.drawSpectrum (g, output, outputSpectrum->getBinWidth(), Colors::accent, true);
    spectrum.drawFrame (g);
    spectrum.drawAxisNames (g, "Hz", "dBFS");

    return image;
}
} // namespace Kestrin
