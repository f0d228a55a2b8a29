// The LV2 entry points of the bundle's library. They pass everything to the framework's own
// LV2 plug-in and add what it leaves out: the host hears every parameter's value when the
// plug-in starts, after a state or preset is restored, and whenever it asks with patch:Get,
// and hears each value in the type the bundle declares. Without this a host shows its own
// idea of each value (0 for all before the first change) and jumps when a control is touched.

#include "ParameterMessages.h"
#include "plugin/PluginProcessor.h"
#include "ProcessorHandOver.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cstring>
#include <vector>

// The framework's entry points, renamed where its wrapper is compiled (see CMakeLists.txt).
extern "C" const LV2_Descriptor* kestrin_framework_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* kestrin_framework_lv2ui_descriptor (uint32_t index);

namespace Kestrin::Lv2
{
namespace
{
const LV2_Descriptor& framework() { return *kestrin_framework_lv2_descriptor (0); }

const LV2_State_Interface* frameworkState()
{
    return static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
}

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

class PluginInstance
{
public:
    PluginInstance (LV2_Handle frameworkHandle, KestrinAudioProcessor& processorToReport, const LV2_URID_Map& map)
        : frameworkInstance (frameworkHandle),
          processor (processorToReport),
          messages (map, framework().URI),
          // The framework numbers the audio ports first, then its control input and output.
          controlInPort ((uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels())),
          controlOutPort (controlInPort + 1)
    {
    }

    ~PluginInstance() { framework().cleanup (frameworkInstance); }

    LV2_Handle frameworkHandle() const noexcept { return frameworkInstance; }

    void connect (uint32_t port, void* data)
    {
        if (port == controlInPort)
            controlIn = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == controlOutPort)
            controlOut = static_cast<LV2_Atom_Sequence*> (data);

        framework().connect_port (frameworkInstance, port, data);
    }

    void run (uint32_t numSamples)
    {
        if (controlIn != nullptr && messages.asksForValues (*controlIn))
            reportPending = true;

        // The host sets the output port's size to its capacity before each run; the framework
        // then replaces it with what it wrote.
        const auto capacity = controlOut != nullptr ? controlOut->atom.size : 0;

        framework().run (frameworkInstance, numSamples);

        if (controlOut == nullptr)
            return;

        messages.typeValues (*controlOut);

        // A report that does not fit this time goes out with the next block.
        if (reportPending.exchange (false) && ! messages.appendAllValues (*controlOut, capacity, processor.currentValues()))
            reportPending = true;
    }

    void valuesChangedWithoutTheHost() noexcept { reportPending = true; }

private:
    LV2_Handle frameworkInstance;
    const KestrinAudioProcessor& processor;
    ParameterMessages messages;
    const uint32_t controlInPort, controlOutPort;
    const LV2_Atom_Sequence* controlIn = nullptr;
    LV2_Atom_Sequence* controlOut = nullptr;
    std::atomic<bool> reportPending { true }; // the host hears every value once the plug-in runs
};

PluginInstance& instance (LV2_Handle handle) { return *static_cast<PluginInstance*> (handle); }

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));

    if (map == nullptr)
        return nullptr;

    ProcessorHandOver handOver;
    auto* frameworkHandle = framework().instantiate (&framework(), sampleRate, bundlePath, features);

    if (frameworkHandle == nullptr)
        return nullptr;

    if (handOver.processor() == nullptr)
    {
        framework().cleanup (frameworkHandle);
        return nullptr;
    }

    return new PluginInstance (frameworkHandle, *handOver.processor(), *map);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                          uint32_t flags, const LV2_Feature* const* features)
{
    const auto status = frameworkState()->restore (instance (handle).frameworkHandle(), retrieve, state, flags, features);
    instance (handle).valuesChangedWithoutTheHost();
    return status;
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                       uint32_t flags, const LV2_Feature* const* features)
{
    return frameworkState()->save (instance (handle).frameworkHandle(), store, state, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { save, restore };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return frameworkState() != nullptr ? &stateInterface : nullptr;

    return framework().extension_data (uri);
}

// The framework's editor reaches its plug-in through instance access, which hands it our
// instance: give it the framework's own.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> replaced;
    std::vector<const LV2_Feature*> pointers;

    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
    {
        const auto isInstanceAccess = std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0;
        replaced.push_back ({ (*feature)->URI,
                              isInstanceAccess && (*feature)->data != nullptr
                                  ? instance ((*feature)->data).frameworkHandle()
                                  : (*feature)->data });
    }

    for (auto& feature : replaced)
        pointers.push_back (&feature);

    pointers.push_back (nullptr);

    return kestrin_framework_lv2ui_descriptor (0)->instantiate (descriptor, pluginUri, bundlePath, write, controller,
                                                               widget, pointers.data());
}
} // namespace
} // namespace Kestrin::Lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Kestrin::Lv2;

    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor {
        framework().URI,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instance (handle).connect (port, data); },
        [] (LV2_Handle handle) { framework().activate (instance (handle).frameworkHandle()); },
        [] (LV2_Handle handle, uint32_t numSamples) { instance (handle).run (numSamples); },
        [] (LV2_Handle handle) { framework().deactivate (instance (handle).frameworkHandle()); },
        [] (LV2_Handle handle) { delete &instance (handle); },
        extensionData
    };

    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* framework = kestrin_framework_lv2ui_descriptor (index);

    if (framework == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = [framework]
    {
        auto copy = *framework;
        copy.instantiate = Kestrin::Lv2::instantiateUi;
        return copy;
    }();

    return &descriptor;
}
