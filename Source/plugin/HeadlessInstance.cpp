/*
 * Runs one engine outside any plug-in framework. The constructor makes one juce parameter per
 * table entry, prepares the engine for slices of sliceLength and starts from the defaults.
 * setParameter passes each host value through its parameter, stores the result in `playing` and
 * mirrors it into `published`, which saveState reads from another thread. process copies
 * `playing`, applies it to the engine and runs the audio slice by slice; activate and restoreState
 * only change state that the next process picks up.
 */
#include "HeadlessInstance.h"

#include "EngineParameters.h"
#include "ParameterLayout.h"
#include "ParameterValues.h"
#include "SavedState.h"

#include <algorithm>
#include <limits>

namespace Kestrin
{
namespace
{
constexpr auto bypassIndex = (std::size_t) Parameters::indexOf (Parameters::ID::bypass);
}

HeadlessInstance::HeadlessInstance (double sampleRate)
{
    // Built in table order, so index i of shapes, playing and published is always parameter i.
    for (std::size_t i = 0; i < shapes.size(); ++i)
        shapes[i] = createParameter (Parameters::table[i]);

    // Prepared for one slice at most, since process never hands the engine more than sliceLength
    // samples.
    engine.prepare (sampleRate, sliceLength);
    engine.reset();
    playing = defaultValues();

    for (std::size_t i = 0; i < published.size(); ++i)
        published[i].store (playing[i]);

    applyToEngine (playing, engine);
    engine.jumpToQuality();
}

HeadlessInstance::~HeadlessInstance() = default;

void HeadlessInstance::setParameter (std::size_t index, float value) noexcept
{
    // setValue only stores the value: no listener, no lock, no allocation.
    auto& parameter = *shapes[index];
    // The round trip through the normalised value leaves `playing` holding what that parameter
    // holds: a drive of 150 comes back as 100.
    parameter.setValue (parameter.convertTo0to1 (value));
    playing[index] = parameter.convertFrom0to1 (parameter.getValue());
    // Relaxed is enough: each value is published on its own, and saveState only needs a recent
    // value of each.
    published[index].store (playing[index], std::memory_order_relaxed);
}

void HeadlessInstance::activate() noexcept
{
    engine.reset();
    // The ramps are skipped in the next process, after that block's values are applied, so values
    // set between activate and the first block are started at too.
    startAtTargets = true;
}

void HeadlessInstance::process (const float* const* inputs, float* const* outputs, int numSamples, bool hostBypass) noexcept
{
    // A copy, so a host bypass forces bypass on for this block only and never reaches `playing`.
    auto values = playing;

    if (hostBypass)
        values[bypassIndex] = 1.0f;

    applyToEngine (values, engine);

    if (startAtTargets)
    {
        engine.jumpToTargets();
        engine.jumpToQuality();
        startAtTargets = false;
    }

    // Slice by slice through buffers of our own, each slice's inputs read before its outputs
    // are written.
    const auto bypass = values[bypassIndex] > 0.5f;

    // 1300 samples run as slices of 512, 512 and 276, so the engine never sees more than it was
    // prepared for.
    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const auto length = std::min (numSamples - start, sliceLength);

        // Both channels of a slice are copied in before any output is written, so an input that is
        // also an output, even the other channel's, is read intact.
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy_n (inputs[ch] + start, length, slice[ch].data());

        float* channels[] { slice[0].data(), slice[1].data() };
        juce::AudioBuffer<float> buffer (channels, 2, length);
        engine.process (buffer, bypass);

        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy_n (slice[ch].data(), length, outputs[ch] + start);
    }
}

std::array<float, 4> HeadlessInstance::getLevels() const noexcept
{
    return { engine.inputLevelLeft.load(), engine.inputLevelRight.load(), engine.outputLevelLeft.load(),
             engine.outputLevelRight.load() };
}

void HeadlessInstance::saveState (juce::MemoryBlock& block) const
{
    ParameterValues values {};

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = published[i].load (std::memory_order_relaxed);

    SavedState::write (values, keptSlots.get(), keptPanelScale, block);
}

bool HeadlessInstance::restoreState (const void* data, std::size_t size)
{
    // The size is capped at the largest int, the length SavedState::read takes.
    auto contents = SavedState::read (data, (int) std::min (size, (std::size_t) std::numeric_limits<int>::max()), playing);

    // Nothing has been changed yet, so a rejected state leaves the instance as it was.
    if (! contents)
        return false;

    playing = contents->values;

    // Published too, so a save right after the restore writes the restored values.
    for (std::size_t i = 0; i < published.size(); ++i)
        published[i].store (playing[i]);

    keptSlots = std::move (contents->slots);
    keptPanelScale = contents->panelScale.value_or (0.0f);
    return true;
}
} // namespace Kestrin
