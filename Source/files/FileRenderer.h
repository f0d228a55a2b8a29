#pragma once

#include "AudioFileWriting.h"
#include "OutputFiles.h"
#include "plugin/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class KestrinAudioProcessor;

namespace Kestrin
{
// One parameter's value in its own units, as the settings of a render give it.
struct ParameterValue
{
    juce::String parameterID;
    float plainValue = 0.0f;
};

// A peak as the summaries show it: "-4.4 dBFS", "120.0 dBFS", "-inf dBFS".
juce::String describePeak (float peak);

// Sets a parameter to a value in its own units, as a host would.
void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue);

struct RenderSettings
{
    juce::MemoryBlock state;                     // a saved state to start from, if not empty
    std::optional<Preset> preset;                // or a preset to start from
    std::vector<ParameterValue> parameterValues; // applied over the state, in order
    int blockSize = 512;                         // what a typical host sends
    bool compensateLatency = true;               // output lines up with the input, same length
    SampleFormat sampleFormat = SampleFormat::sameAsInput;
};

// Where in a file some of its samples lie: how many, the first and the last (in samples from the
// start; a stereo pair counts once).
struct SamplePlaces
{
    juce::int64 count = 0, first = -1, last = -1;

    void add (juce::int64 start, juce::int64 length);

    // "at 0.500 s" or "from 0.500 s to 1.250 s"
    juce::String describe (double sampleRate) const;
};

struct RenderOutcome
{
    bool succeeded = false;
    juce::String error;         // one line, names the file
    juce::StringArray warnings; // one line each, naming the file: a render that is not all it seems
    double durationSeconds = 0.0;
    float inputPeak = 0.0f; // of the numbers among the input's samples
    float outputPeak = 0.0f;
    double secondsTaken = 0.0;
    bool clipped = false;    // peaks above full scale were cut by an integer output format
    SamplePlaces notNumbers; // input samples that were NaN or infinite, rendered as silence
};

// Shared with whoever watches a render: samples done so far, and a way to stop it.
struct RenderProgress
{
    std::atomic<juce::int64> samplesDone { 0 };
    std::atomic<bool> cancelled { false }; // the render stops at its next block, writing nothing
};

// Sees the audio as it is rendered, on the rendering thread (for plots).
struct RenderObserver
{
    virtual ~RenderObserver() = default;
    virtual void started (double sampleRate, int numChannels, juce::int64 lengthInSamples) = 0;
    virtual void inputBlock (const juce::AudioBuffer<float>& audio, int numSamples) = 0;
    virtual void outputBlock (const juce::AudioBuffer<float>& audio, int numSamples) = 0;
};

// Puts the state or the preset, then the parameter values, into the processor's parameters.
void applySettings (KestrinAudioProcessor& processor, const RenderSettings& settings);

// The values the settings give, in the panel's words and units, on one line:
// "Tube, drive 60.0 %, warmth 25.0 %, mix 100.0 %, output -3.0 dB, ..., sub guard on, auto gain off, bypass off".
juce::String describeSettingsInWords (const RenderSettings& settings);

// An input opened for processing (its channels and rate checked), or why it cannot be.
struct CheckedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;   // one line, names the file
    juce::String warning; // one line, names the file: the input holds less than its header claims
};

// The checks every render makes of its input, for the app's player as for the renderer.
CheckedInput openInput (const juce::File& input);

// An input opened for rendering into an output, with the output's encoding; or why it cannot be.
struct RenderSource
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    SampleEncoding encoding;
    juce::String error;   // one line, names the file
    juce::String warning; // one line, names the file: the input holds less than its header claims
};

// Everything about a render that can be checked before it starts, output target aside.
RenderSource openForRender (const juce::File& input, const juce::File& output, const RenderSettings& settings);

// Runs a file through the processor the way a host would (prepareToPlay at the file's
// rate, processBlock in blocks) and writes the result as `rules` allow: it appears only
// once it is complete, through a temporary file beside it. A render the processor muted in part
// (its guard against runaways) or whose input shrank while it was read is not written.
RenderOutcome renderFile (KestrinAudioProcessor& processor, const juce::File& input, const juce::File& output,
                          const RenderSettings& settings, const OutputRules& rules, RenderProgress& progress,
                          RenderObserver* observer = nullptr);
} // namespace Kestrin
