#include "PluginInstance.h"

#include "plugin/ProductInfo.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace Kestrin::Lv2
{
namespace
{
const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

// The key of the state block. The bundles up to 1.1.0 stored theirs under it too, in the same
// text form, so their sessions restore here and these restore there.
std::string stateKeyUri()
{
    return std::string (Product::lv2Uri) + ":StateString";
}
} // namespace

PluginInstance* PluginInstance::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));

    if (map == nullptr || ! std::isfinite (sampleRate) || sampleRate < 1000.0 || sampleRate > 1.0e6)
        return nullptr;

    try
    {
        return new PluginInstance (sampleRate, *map);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

PluginInstance::PluginInstance (double sampleRate, const LV2_URID_Map& map)
    : instance (sampleRate), stateKey (map.map (map.handle, stateKeyUri().c_str())),
      stringType (map.map (map.handle, LV2_ATOM__String)), sequenceType (map.map (map.handle, LV2_ATOM__Sequence))
{
    seenOnPorts.fill (std::numeric_limits<float>::quiet_NaN());
}

void PluginInstance::connect (std::uint32_t port, void* data) noexcept
{
    auto* samples = static_cast<float*> (data);

    if (port == Ports::inLeft || port == Ports::inRight)
        inputs[port - Ports::inLeft] = samples;
    else if (port == Ports::outLeft || port == Ports::outRight)
        outputs[port - Ports::outLeft] = samples;
    else if (Ports::isParameter (port))
        controls[Ports::tableIndexOf (port)] = samples;
    else if (port == Ports::enabled)
        enabled = samples;
    else if (port == Ports::freeWheeling)
        freeWheeling = samples;
    else if (port == Ports::eventsOut)
        eventsOut = static_cast<LV2_Atom_Sequence*> (data);
    else if (port == Ports::latency)
    {
        // Known before the first run, for hosts that ask before they play (Audacity).
        latency = samples;

        if (latency != nullptr)
            *latency = (float) instance.getLatencySamples();
    }
    else if (port >= Ports::firstMeter && port < Ports::firstMeter + Ports::numMeters)
        meters[port - Ports::firstMeter] = samples;
}

void PluginInstance::readControlPorts() noexcept
{
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i] == nullptr)
            continue;

        const auto value = *controls[i];

        // A port that holds no number (a misbehaving host) leaves the parameter as it is.
        if (! std::isfinite (value))
            continue;

        if (portsAreBaseline)
        {
            seenOnPorts[i] = value;
            continue;
        }

        // Bitwise, so that a NaN "never read" always counts as moved.
        if (std::memcmp (&value, &seenOnPorts[i], sizeof (float)) == 0)
            continue;

        seenOnPorts[i] = value;
        instance.setParameter (i, value);
    }

    portsAreBaseline = false;
}

void PluginInstance::writeOutputPorts() noexcept
{
    // An empty sequence: the host set the size to the buffer's capacity.
    if (eventsOut != nullptr && eventsOut->atom.size >= sizeof (LV2_Atom_Sequence_Body))
    {
        eventsOut->atom.type = sequenceType;
        eventsOut->atom.size = sizeof (LV2_Atom_Sequence_Body);
        eventsOut->body.unit = 0;
        eventsOut->body.pad = 0;
    }

    if (latency != nullptr)
        *latency = (float) instance.getLatencySamples();

    const auto levels = instance.getLevels();

    for (std::size_t i = 0; i < meters.size(); ++i)
        if (meters[i] != nullptr)
            *meters[i] = levels[i];
}

void PluginInstance::run (std::uint32_t numSamples) noexcept
{
    readControlPorts();
    instance.setRendering (freeWheeling != nullptr && *freeWheeling > 0.5f);

    // A host may hand the same buffer as an input and an output, even crossed (the left output
    // on the right input): the instance reads each slice before it writes it.
    if (inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr)
        instance.process (inputs.data(), outputs.data(), (int) numSamples, enabled != nullptr && *enabled < 0.5f);

    writeOutputPorts();
}

LV2_State_Status PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    instance.saveState (block);
    const auto text = block.toBase64Encoding();

    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));

    // A state without our block (a preset of port values, say) changes nothing here.
    if (data == nullptr || type != stringType || size == 0)
        return LV2_STATE_SUCCESS;

    juce::MemoryBlock block;

    // Not called while `run` is.
    if (! block.fromBase64Encoding (juce::String::fromUTF8 (data, (int) ::strnlen (data, size)))
        || ! instance.restoreState (block.getData(), block.getSize()))
        return LV2_STATE_ERR_UNKNOWN;

    portsAreBaseline = true;
    return LV2_STATE_SUCCESS;
}
} // namespace Kestrin::Lv2
