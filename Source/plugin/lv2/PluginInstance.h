#pragma once

#include "PortLayout.h"
#include "plugin/HeadlessInstance.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>

namespace Kestrin::Lv2
{
// One plug-in in an LV2 host: a headless instance played from the host's ports. The host owns
// the values on its control ports; a restored state is the one exception: its values play until
// the host moves a port, since an older bundle's states hold values that no port of the session
// carries.
class PluginInstance
{
public:
    // Null without urid:map, the one feature it needs.
    static PluginInstance* create (double sampleRate, const LV2_Feature* const* features);

    void connect (std::uint32_t port, void* data) noexcept;
    void activate() noexcept { instance.activate(); }
    // Any number of samples; no allocation, no lock.
    void run (std::uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    PluginInstance (double sampleRate, const LV2_URID_Map& map);

    // Takes the values of the ports that moved since the last run.
    void readControlPorts() noexcept;
    void writeOutputPorts() noexcept;

    HeadlessInstance instance;
    const LV2_URID stateKey, stringType, sequenceType;

    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};
    std::array<const float*, Ports::numParameters> controls {};
    const float* enabled = nullptr;
    const float* freeWheeling = nullptr; // lv2:freeWheeling: the host renders offline
    LV2_Atom_Sequence* eventsOut = nullptr;
    float* latency = nullptr;
    std::array<float*, Ports::numMeters> meters {};

    ParameterValues seenOnPorts;   // what the ports held at the last run (NaN: never read)
    bool portsAreBaseline = false; // after a restore: the next run notes the ports without taking them
};
} // namespace Kestrin::Lv2
