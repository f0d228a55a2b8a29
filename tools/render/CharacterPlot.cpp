/*
 * Draws every saturation character side by side. The constructor does all the measuring: it reads
 * the drive the settings resolve to, then for each type it traces the transfer curve through a
 * fresh engine, measures a 1 kHz sine through a fresh processor, and stores the curve, spectrum
 * and THD in `characters`. draw() only reads that stored data, so it renders nothing again. It
 * lays each character out in a column from the fixed layout constants, and one output scale is
 * shared by every curve. withDemoDrive fills in a drive only where neither the parameter values
 * nor a state set one.
 */
#include "CharacterPlot.h"

#include "gui/KestrinTheme.h"
#include "PlotCanvas.h"
#include "plugin/PluginProcessor.h"
#include "PowerSpectrum.h"
#include "RenderPlot.h"

namespace Kestrin
{
namespace
{
constexpr int left = 72, right = 1560, columnGap = 64;
// The columns share the width between left and right, less one gap between each neighbouring pair;
// with 3 types this would give (1488 - 128) / 3 = 453 pixels, the integer division dropping the
// remainder.
constexpr int columnWidth = (right - left - (numSaturationTypes - 1) * columnGap) / numSaturationTypes;
// Used both to prepare the engine and the processor and as the block length fed to the processor.
constexpr int blockSize = 512;
constexpr double inputReach = 1.5; // the transfer curves span -1.5 to 1.5 of input

// Curves with memory are traced by a sine: slow against the tape's smoothers (corners in the
// kHz), fast against the tube's DC blocker (about 40 Hz at the stage's rate); either would
// otherwise open the curve into a wide loop. Each kernel names its tone; memoryless curves
// (0) are read point by point.
double traceHzFor (SaturationType type)
{
    double hz = 0.0;
    // withKernel hands the lambda a tag whose nested type is the kernel for `type`, and that
    // kernel's static transferTraceHz is what gets read.
    Kestrin::CharacterKernels::withKernel (type, [&] (auto tag) { hz = decltype (tag)::type::transferTraceHz; });
    return hz;
}

// The curve as the saturation stage applies it, at the stage's rate (twice the base rate).
// Memoryless curves are read point by point; those with memory follow a slow sine after
// it has settled, so the trace shows what their smoothing and DC blocking do to a real signal.
std::vector<juce::Point<float>> traceTransfer (SaturationType type, double traceHz, float drivePercent)
{
    std::vector<juce::Point<float>> points;
    const auto drive = drivePercent / 100.0f;

    // Below the rest threshold drive does nothing, so the curve is the identity diagonal, given by
    // its two end points.
    if (drive < KestrinEngine::driveRestThreshold)
        return { { (float) -inputReach, (float) -inputReach }, { (float) inputReach, (float) inputReach } };

    const auto shapedDrive = KestrinEngine::shapeDrive (drive);
    const auto effect = KestrinEngine::driveEffect (drive);
    // A fresh engine per call, prepared and reset, so no smoother or filter state carries over
    // from the type traced before.
    KestrinEngine engine;
    engine.prepare (CharacterPlot::sampleRate, blockSize);
    engine.reset();

    if (traceHz <= 0.0)
    {
        // 1201 points over -1.5 to 1.5 gives an input step of 3 / 1200 = 0.0025.
        constexpr int count = 1201;

        for (int i = 0; i < count; ++i)
        {
            const auto x = (float) (-inputReach + 2.0 * inputReach * i / (count - 1));
            // The saturated value is blended with the input by `effect`: for example x = 1,
            // saturation 0.8 and effect 0.5 give 1 + 0.5 * (0.8 - 1) = 0.9, while effect 0 leaves
            // the identity.
            points.push_back ({ x, x + effect * (engine.applySaturation (x, shapedDrive, type, 0) - x) });
        }

        return points;
    }

    // Samples are counted at the stage's rate, so at 48 kHz a 40 Hz trace would take 96000 / 40 =
    // 2400 samples a period.
    const auto stageRate = 2.0 * CharacterPlot::sampleRate;
    const auto period = (int) std::round (stageRate / traceHz);
    constexpr int settlingPeriods = 10, tracedPeriods = 2;

    // Twelve periods are run and only the last two are kept; the first ten let the smoothing and
    // DC blocking settle, so the kept trace closes on itself instead of drifting.
    for (int i = 0; i < (settlingPeriods + tracedPeriods) * period; ++i)
    {
        const auto x = (float) (inputReach * std::sin (juce::MathConstants<double>::twoPi * i / period));
        const auto y = x + effect * (engine.applySaturation (x, shapedDrive, type, 0) - x);

        if (i >= settlingPeriods * period)
            points.push_back ({ x, y });
    }

    return points;
}

// A 1 kHz sine through the whole processor, measured once every smoother has settled.
std::vector<float> measureSpectrum (const RenderSettings& settings, SaturationType type, double& binWidth)
{
    // A processor per type: the settings are applied first and the type is then overridden, so
    // only the character differs between columns.
    KestrinAudioProcessor processor;
    applySettings (processor, settings);
    setPlainValue (*processor.apvts.getParameter (Parameters::ID::saturationType), (float) type);
    processor.prepareToPlay (CharacterPlot::sampleRate, blockSize);
    // Smoothers start at their targets; the half second of settling below still lets the
    // signal-dependent state settle.
    processor.engine.jumpToTargets();

    const auto amplitude = juce::Decibels::decibelsToGain (CharacterPlot::toneDecibels);
    // At 48 kHz this is 24000 samples of settling.
    const auto settlingSamples = (int) CharacterPlot::sampleRate / 2;
    constexpr int fftOrder = 14, frames = 8;
    // (8 + 1) * 16384 / 2 = 73728 samples, which holds eight 16384-sample frames when each starts
    // half a frame after the last.
    const auto measuredSamples = (frames + 1) * (1 << fftOrder) / 2;

    PowerSpectrum spectrum (CharacterPlot::sampleRate, 2, fftOrder);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    // Whole blocks only, so the run overshoots slightly, and the spectrum's first block is the
    // first one starting at or after settling: block 47, at sample 24064.
    while (position < settlingSamples + measuredSamples)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The phase comes from the absolute sample position, so the sine runs on without a
            // jump from one block to the next.
            const auto phase = juce::MathConstants<double>::twoPi * CharacterPlot::toneHz * (double) (position + i)
                               / CharacterPlot::sampleRate;
            const auto sample = (float) (amplitude * std::sin (phase));
            block.setSample (0, i, sample);
            block.setSample (1, i, sample);
        }

        // The block is processed in place, so what is added to the spectrum is the processor's
        // output.
        processor.processBlock (block, midi);

        if (position >= settlingSamples)
            spectrum.add (block, blockSize);

        position += blockSize;
    }

    processor.releaseResources();
    // The bin width is handed back through the reference for the THD sum and the drawing.
    binWidth = spectrum.getBinWidth();
    return spectrum.getDecibels();
}

// Harmonic power summed over the window's main lobe around each multiple of the tone.
double totalHarmonicDistortion (const std::vector<float>& decibels, double binWidth)
{
    // Converts each dB value back to power and sums the seven bins from centre - 3 to centre + 3,
    // clamped to the spectrum's ends; a bin width near 2.93 Hz would put 1000 Hz at bin 341.
    const auto powerNear = [&] (double hz)
    {
        const auto centre = (int) std::round (hz / binWidth);
        double power = 0.0;

        for (int b = std::max (0, centre - 3); b <= std::min ((int) decibels.size() - 1, centre + 3); ++b)
            power += std::pow (10.0, decibels[(size_t) b] / 10.0);

        return power;
    };

    // The last bin is taken as the Nyquist frequency, and harmonics are summed only while they
    // stay more than four bins below it, so no window is cut off at the top.
    const auto nyquist = binWidth * (double) (decibels.size() - 1);
    const auto fundamental = powerNear (CharacterPlot::toneHz);
    double harmonics = 0.0;

    for (int k = 2; k * CharacterPlot::toneHz < nyquist - 4.0 * binWidth; ++k)
        harmonics += powerNear (k * CharacterPlot::toneHz);

    // Power ratio to amplitude ratio: harmonics at 1e-4 of the fundamental's power give 100 * sqrt
    // (1e-4) = 1 %; with no fundamental power the result is 0 instead of a division by zero.
    return fundamental > 0.0 ? 100.0 * std::sqrt (harmonics / fundamental) : 0.0;
}

juce::String percentText (double percent)
{
    // Two decimals below 1 %, one above: 0.456 shows as "0.46 %" and 12.34 as "12.3 %".
    return juce::String (percent, percent < 1.0 ? 2 : 1) + " %";
}
} // namespace

RenderSettings CharacterPlot::withDemoDrive (RenderSettings given)
{
    const auto setsDrive = std::any_of (given.parameterValues.begin(), given.parameterValues.end(),
                                        [] (const ParameterValue& v) { return v.parameterID == Parameters::ID::drive; });

    // A state brings its own drive, so the demo drive is added only when there is neither a drive
    // value nor a state.
    if (! setsDrive && given.state.isEmpty())
        given.parameterValues.insert (given.parameterValues.begin(), { Parameters::ID::drive, defaultDrivePercent });

    return given;
}

CharacterPlot::CharacterPlot (const RenderSettings& settingsToUse) : settings (settingsToUse)
{
    {
        // A throwaway processor in its own scope resolves the settings, state included, to the
        // drive that the curves and the heading then use.
        KestrinAudioProcessor processor;
        applySettings (processor, settings);
        drivePercent = processor.apvts.getRawParameterValue (Parameters::ID::drive)->load();
    }

    for (auto type : allSaturationTypes())
    {
        Character character;
        character.name = nameOf (type);
        // traceHz must be known before the curve is traced, and the spectrum with its bin width
        // before THD is computed.
        character.traceHz = traceHzFor (type);
        character.transfer = traceTransfer (type, character.traceHz, drivePercent);
        character.spectrum = measureSpectrum (settings, type, character.binWidth);
        character.thdPercent = totalHarmonicDistortion (character.spectrum, character.binWidth);
        characters.push_back (std::move (character));
    }
}

juce::Rectangle<int> CharacterPlot::transferArea (int index)
{
    // Columns step by width plus gap; the transfer row sits at y 200 and is 290 high, leaving room
    // above for the name and caption.
    return { left + index * (columnWidth + columnGap), 200, columnWidth, 290 };
}

juce::Rectangle<int> CharacterPlot::spectrumArea (int index)
{
    return { left + index * (columnWidth + columnGap), 590, columnWidth, 240 };
}

juce::Image CharacterPlot::draw() const
{
    auto image = Plot::makeCanvas (width, height);
    juce::Graphics g (image);

    Plot::drawHeading (g, { (float) left, 16.0f, (float) (right - left), 94.0f },
                       "The " + juce::String (numSaturationTypes) + " characters at drive " + Plot::numberText (drivePercent)
                           + " %",
                       { "Transfer curves of the saturation stage" + Plot::separator() + "harmonics of a "
                             + Plot::frequencyText (toneHz) + " sine at " + Plot::numberText (toneDecibels)
                             + " dBFS through the whole plug-in at " + Plot::frequencyText (sampleRate),
                         describeSettings (settings, false) });

    // One output range for all curves, so that their levels compare.
    float reach = 1.25f;

    // reach starts at 1.25 so the scale never shrinks below that; a peak of 1.6 rounds up in
    // quarters to ceil (6.4) / 4 = 1.75.
    for (const auto& character : characters)
        for (const auto& point : character.transfer)
            reach = std::max (reach, std::abs (point.y));

    const Plot::Scale input { -inputReach, inputReach };
    const Plot::Scale output { -std::ceil (reach * 4.0) / 4.0, std::ceil (reach * 4.0) / 4.0 };
    const Plot::Scale hertz { 0.0, highestHz };
    const Plot::Scale decibels { -140.0, 0.0 };
    const auto label = [] (double v) { return Plot::numberText (v); };

    for (int i = 0; i < (int) characters.size(); ++i)
    {
        const auto& character = characters[(size_t) i];
        const auto transferBounds = transferArea (i).toFloat();
        const auto spectrumBounds = spectrumArea (i).toFloat();

        g.setFont (Plot::font (28.0f));
        g.setColour (Colors::accent);
        g.drawText (character.name.toUpperCase(),
                    juce::Rectangle<float> (transferBounds.getX(), 128.0f, transferBounds.getWidth(), 34.0f),
                    juce::Justification::centredLeft, false);

        Plot::drawCaption (g, { transferBounds.getX(), transferBounds.getY() - 22.0f }, "Transfer curve", Colors::accent);
        Plot::drawNote (g, transferBounds.getRight(), transferBounds.getY() - 22.0f,
                        character.traceHz > 0.0 ? "traced by a " + Plot::frequencyText (character.traceHz) + " sine"
                                                : "static curve");

        const Plot::Graph transfer (transferBounds, input, output);
        transfer.drawBackground (g);
        transfer.drawGrid (g, Plot::evenTicks (input, 0.5, label), Plot::evenTicks (output, 0.5, label));
        // A dim identity diagonal as reference, so the bending of each curve shows against it.
        transfer.drawTrace (g, { { (float) -inputReach, (float) -inputReach }, { (float) inputReach, (float) inputReach } },
                            Colors::textDim, 1.0f);
        transfer.drawTrace (g, character.transfer, Colors::accent, 2.0f);
        transfer.drawFrame (g);
        transfer.drawAxisNames (g, "input", "output");

        Plot::drawCaption (g, { spectrumBounds.getX(), spectrumBounds.getY() - 22.0f }, "Harmonics", Colors::accent);
        Plot::drawNote (g, spectrumBounds.getRight(), spectrumBounds.getY() - 22.0f, "THD " + percentText (character.thdPercent));

        const Plot::Graph spectrum (spectrumBounds, hertz, decibels);
        spectrum.drawBackground (g);
        spectrum.drawGrid (g,
                           Plot::evenTicks (
                               hertz, 1000.0, [] (double hz) { return Plot::hertzText (hz); }, 5),
                           Plot::evenTicks (decibels, 20.0, label));
        spectrum.drawSpectrum (g, character.spectrum, character.binWidth, Colors::accent, true);
        spectrum.drawFrame (g);
        spectrum.drawAxisNames (g, "Hz", "dBFS");
    }

    return image;
}
} // namespace Kestrin
