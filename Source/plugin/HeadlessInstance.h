#pragma once

#include "ParameterTable.h"
#include "dsp/KestrinEngine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace juce
{
class MemoryBlock;
class RangedAudioParameter;
class XmlElement;
} // namespace juce

namespace Kestrin
{
// One Kestrin without a framework around it: the engine, the parameter values it plays (each
// held as the processor holds it: snapped and clamped), the audio played in slices of a fixed
// length, the values published for a state saved from another thread, the levels and the
// latency. A plug-in format's wrapper maps its host's ports or parameters onto it, and nothing
// else: ours for LV2 does, and one for another format would.
class HeadlessInstance
{
public:
    // Whatever the host sends is played in slices of this many samples, as kestrin-render plays
    // a file, so that every host hears the same samples.
    static constexpr int sliceLength = 512;

    // Throws std::bad_alloc when memory runs out; never allocates afterwards.
    explicit HeadlessInstance (double sampleRate);
    ~HeadlessInstance();

    // A parameter (by its place in the table) from the host, held as the processor holds it.
    // No allocation, no lock.
    void setParameter (std::size_t index, float value) noexcept;
    float getParameter (std::size_t index) const noexcept { return playing[index]; }

    // While the host renders offline (LV2's free-wheeling) the render quality plays.
    void setRendering (bool offline) noexcept { engine.setRendering (offline); }

    // From rest: the next block starts at the values set, without ramps from earlier ones.
    void activate() noexcept;

    // Any number of samples, stereo; an input may be an output too, even crossed. With
    // `hostBypass` the host's own bypass takes our bypass path (same latency, a fade). No
    // allocation, no lock.
    void process (const float* const* inputs, float* const* outputs, int numSamples, bool hostBypass) noexcept;

    int getLatencySamples() const noexcept { return engine.getLatencySamples(); }
    // Peak levels of the last block, linear: input left and right, output left and right.
    std::array<float, 4> getLevels() const noexcept;

    // The values as published and what a restored state held besides them; may run beside
    // `process`.
    void saveState (juce::MemoryBlock& block) const;
    // False, changing nothing, for a state that is not ours. Not beside `process`.
    bool restoreState (const void* data, std::size_t size);

private:
    KestrinEngine engine;
    ParameterValues playing {};
    bool startAtTargets = true;

    // One parameter of each, as the processor makes them, to hold a value as it would.
    std::array<std::unique_ptr<juce::RangedAudioParameter>, Parameters::table.size()> shapes;
    std::array<std::atomic<float>, Parameters::table.size()> published {};
    std::array<std::array<float, sliceLength>, 2> slice {};

    // What a restored state held besides the values, kept for the next save.
    std::unique_ptr<juce::XmlElement> keptSlots;
    float keptPanelScale = 0.0f;
};
} // namespace Kestrin
