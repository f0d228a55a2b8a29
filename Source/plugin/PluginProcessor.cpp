/*
 * Runs the plug-in around a KestrinEngine: parameter values are read each block from cached atomic
 * pointers and applied to the engine before it processes, with a forced bypass for a host's own
 * bypass. Latency is reported from two places: in each block when the engine's figure differs from
 * the reported one, and from the quality listeners, which use per-quality latencies cached at
 * prepare time. Programs, presets and the A/B slots are handed to the preset manager, the saved
 * state to SavedState, and the editor comes from a factory installed once for all instances.
 */
#include "PluginProcessor.h"

#include "EngineParameters.h"
#include "SavedState.h"

#include <atomic>

namespace
{
// Position of the bypass parameter in the table, found at compile time so the audio thread indexes
// the values array directly.
constexpr auto bypassIndex = (std::size_t) Kestrin::Parameters::indexOf (Kestrin::Parameters::ID::bypass);
}

KestrinAudioProcessor::KestrinAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    // rawValues[i] pairs with table[i], so currentValues returns values in the table's order.
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = apvts.getRawParameterValue (Kestrin::Parameters::table[i].id);

    // -1 marks a quality as not yet measured; parameterChanged reports nothing until prepareToPlay
    // fills these in.
    for (auto& latency : qualityLatencies)
        latency = -1;

    // Only the two quality parameters change the latency, so only they are listened to; the
    // destructor removes the same two.
    for (auto* id : { Kestrin::Parameters::ID::quality, Kestrin::Parameters::ID::renderQuality })
        apvts.addParameterListener (id, this);
}

KestrinAudioProcessor::~KestrinAudioProcessor()
{
    for (auto* id : { Kestrin::Parameters::ID::quality, Kestrin::Parameters::ID::renderQuality })
        apvts.removeParameterListener (id, this);
}

const juce::String KestrinAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

double KestrinAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool KestrinAudioProcessor::acceptsMidi() const
{
    return false;
}
bool KestrinAudioProcessor::producesMidi() const
{
    return false;
}
bool KestrinAudioProcessor::isMidiEffect() const
{
    return false;
}

int KestrinAudioProcessor::getNumPrograms()
{
    return presetManager.getNumPrograms();
}
int KestrinAudioProcessor::getCurrentProgram()
{
    return presetManager.getCurrentProgram();
}
void KestrinAudioProcessor::setCurrentProgram (int index)
{
    presetManager.setCurrentProgram (index);
}
const juce::String KestrinAudioProcessor::getProgramName (int index)
{
    return presetManager.getProgramName (index);
}
void KestrinAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KestrinAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock);
    engine.reset();

    // Each quality's latency at this rate is cached, so parameterChanged can answer from whatever
    // thread changed a quality without asking the engine.
    for (int q = 0; q < numQualities; ++q)
        qualityLatencies[(size_t) q] = engine.getLatencySamples (static_cast<Quality> (q));

    // Rendering is set before the values are applied, so the engine picks the render or the live
    // quality for this pass.
    engine.setRendering (isNonRealtime());
    Kestrin::applyToEngine (currentValues(), engine);
    // Nothing plays yet: the quality needs no crossfade.
    engine.jumpToQuality();
    setLatencySamples (engine.getLatencySamples());
}

void KestrinAudioProcessor::parameterChanged (const juce::String&, float)
{
    // The larger of the live and the render quality's latencies, as the engine reports it.
    const auto values = currentValues();
    const auto live = Kestrin::liveQualityOf (values), rendered = Kestrin::renderedQualityOf (values);
    // Example: a live latency of 64 and a render latency of 256 report 256; if either is still -1,
    // nothing is reported.
    const auto liveLatency = qualityLatencies[(size_t) live].load(), renderLatency = qualityLatencies[(size_t) rendered].load();

    if (liveLatency >= 0 && renderLatency >= 0)
        setLatencySamples (std::max (liveLatency, renderLatency));
}

void KestrinAudioProcessor::releaseResources()
{
    engine.reset();
}

Kestrin::ParameterValues KestrinAudioProcessor::currentValues() const noexcept
{
    Kestrin::ParameterValues values {};

    // Each load is an atomic read, with no lookup and no lock, which is what lets this run on the
    // audio thread.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = rawValues[i]->load();

    return values;
}

KestrinAudioProcessor::Levels KestrinAudioProcessor::getLevels() const noexcept
{
    return { engine.inputLevelLeft.load(), engine.inputLevelRight.load(), engine.outputLevelLeft.load(),
             engine.outputLevelRight.load() };
}

void KestrinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void KestrinAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A host's own bypass where it cannot be ours: our bypass path, so that the latency, the
    // cut filters and the 8 ms fade stay the same.
    process (buffer, true);
}

void KestrinAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool forceBypass)
{
    juce::ScopedNoDenormals noDenormals;

    // jmin guards against a buffer with fewer channels than the bus declares.
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    // Output channels with no matching input are cleared before the engine runs, so they carry no
    // leftover data.
    for (auto ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // Normally told already, by parameterChanged.
    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    // One bypass value per block: setting the parameter's and then a host's forced bypass would
    // restart the fade every block.
    auto values = currentValues();

    // Only this block's copy changes; the parameter itself stays as the user set it.
    if (forceBypass)
        values[bypassIndex] = 1.0f;

    // A host's export, or a render of ours: the render quality plays.
    engine.setRendering (isNonRealtime());
    Kestrin::applyToEngine (values, engine);
    // The bypass parameter counts as on above 0.5.
    engine.process (buffer, values[bypassIndex] > 0.5f);
}

bool KestrinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    // Only mono or stereo, and the input must match the output: mono in and mono out, or stereo in
    // and stereo out.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorParameter* KestrinAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter (Kestrin::Parameters::ID::bypass);
}

//==============================================================================
namespace
{
// One factory for the whole program, shared by every instance; atomic, so it can be set and read
// from different threads without a lock.
std::atomic<KestrinAudioProcessor::PanelFactory> panelFactory { nullptr };
}

void KestrinAudioProcessor::setPanelFactory (PanelFactory factory) noexcept
{
    panelFactory = factory;
}

bool KestrinAudioProcessor::hasEditor() const
{
    // With no factory installed (the renderer), the host is told there is no editor.
    return panelFactory.load() != nullptr;
}

juce::AudioProcessorEditor* KestrinAudioProcessor::createEditor()
{
    const auto factory = panelFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

//==============================================================================
void KestrinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The panel size is saved with this instance's state, and is 0 when none was chosen.
    Kestrin::SavedState::write (apvts, presetManager, panelScale.load(), destData);
}

void KestrinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool KestrinAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // The flag set below is read once by takePanelScaleChange, so an open editor follows the
    // restored size.
    const auto restored = Kestrin::SavedState::restore (data, sizeInBytes, apvts, presetManager);

    // A state without a size (or with one we cannot show) leaves the size as it is.
    if (restored.panelScale)
    {
        panelScale = *restored.panelScale;
        panelScaleRestored = true;
    }

    return restored.ours;
}
