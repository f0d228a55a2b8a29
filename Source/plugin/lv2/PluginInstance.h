#pragma once

#include "PortLayout.h"
#include "dsp/KestrinEngine.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace juce
{
class RangedAudioParameter;
class XmlElement;
} // namespace juce

namespace Kestrin::Lv2
{
// One plug-in in an LV2 host: the engine, played from the host's control ports. The host owns
// those values; a restored state is the one exception: its values play until the host moves a
// port, since an older bundle's states hold values that no port of the session carries.
class PluginInstance
{
public:
    // Null without urid:map, the one feature it needs.
    static PluginInstance* create (double sampleRate, const LV2_Feature* const* features);
    ~PluginInstance();

    void connect (std::uint32_t port, void* data) noexcept;
    void activate() noexcept;
    // Any number of samples; no allocation, no lock.
    void run (std::uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    // Whatever the host sends is played in slices of this many samples, as kestrin-render plays
    // a file, so that every host hears the same samples.
    static constexpr int sliceLength = 512;

    PluginInstance (double sampleRate, const LV2_URID_Map& map, int maxBlockLength);

    // Takes the values of the ports that moved since the last run.
    void readControlPorts() noexcept;
    void writeOutputPorts() noexcept;
    float heldValue (std::size_t index, float portValue) const noexcept;

    KestrinEngine engine;
    const LV2_URID stateKey, stringType, sequenceType;

    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};
    std::array<const float*, Ports::numParameters> controls {};
    const float* enabled = nullptr;
    LV2_Atom_Sequence* eventsOut = nullptr;
    float* latency = nullptr;
    std::array<float*, Ports::numMeters> meters {};
    std::array<std::array<float, sliceLength>, 2> slice {};

    ParameterValues playing;      // what the engine plays
    ParameterValues seenOnPorts;  // what the ports held at the last run (NaN: never read)
    bool portsAreBaseline = false; // after a restore: the next run notes the ports without taking them
    bool startAtTargets = true;   // after activation: no ramps from the previous settings

    // One parameter of each, as the processor makes them, to hold a port's value as it would.
    std::array<std::unique_ptr<juce::RangedAudioParameter>, Ports::numParameters> shapes;

    // For `save`, which may run beside `run`.
    std::array<std::atomic<float>, Ports::numParameters> published {};
    // What a restored state held besides the values, kept for the next save.
    std::unique_ptr<juce::XmlElement> keptSlots;
    float keptPanelScale = 0.0f;
};
} // namespace Kestrin::Lv2
