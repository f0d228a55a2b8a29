// The bundle library's plug-in entry point: LV2's descriptor around PluginInstance.
#include "PluginInstance.h"
#include "plugin/ProductInfo.h"

#include <cstring>

namespace Kestrin::Lv2
{
namespace
{
// The handle is the PluginInstance pointer that instantiate returned, so every callback below
// casts it back.
PluginInstance& instance (LV2_Handle handle)
{
    return *static_cast<PluginInstance*> (handle);
}

// The flags and features the host passes are ignored; the instance's own save and restore do all
// the work.
LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                       const LV2_Feature* const*)
{
    return instance (handle).save (store, state);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                          const LV2_Feature* const*)
{
    return instance (handle).restore (retrieve, state);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { save, restore };
    // Only the state interface is offered; any other extension URI gets nullptr.
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}
} // namespace
} // namespace Kestrin::Lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Kestrin::Lv2;

    // Instantiation yields nullptr when PluginInstance::create refuses: no URID map, a sample rate
    // out of range, or no memory. Deactivation does nothing, and cleanup deletes the instance.
    static const LV2_Descriptor descriptor {
        Kestrin::Product::lv2Uri,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return PluginInstance::create (sampleRate, features); },
        [] (LV2_Handle handle, uint32_t port, void* data) { instance (handle).connect (port, data); },
        [] (LV2_Handle handle) { instance (handle).activate(); },
        [] (LV2_Handle handle, uint32_t numSamples) { instance (handle).run (numSamples); },
        [] (LV2_Handle) {},
        [] (LV2_Handle handle) { delete &instance (handle); },
        extensionData
    };

    // The library holds a single plug-in, so every index other than 0 gets nullptr.
    return index == 0 ? &descriptor : nullptr;
}
