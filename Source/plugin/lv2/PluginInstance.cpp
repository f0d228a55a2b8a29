#include "PluginInstance.h"

#include "plugin/EngineParameters.h"
#include "plugin/ParameterLayout.h"
#include "plugin/ProductInfo.h"
#include "plugin/SavedState.h"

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

constexpr auto bypassIndex = (std::size_t) Parameters::indexOf (Parameters::ID::bypass);

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

// The key of the state block. The bundles up to 1.1.0 stored theirs under it too, in the same
// text form, so their sessions restore here and these restore there.
std::string stateKeyUri() { return std::string (Product::lv2Uri) + ":StateString"; }
} // namespace

PluginInstance* PluginInstance::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));

    if (map == nullptr || ! std::isfinite (sampleRate) || sampleRate < 1000.0 || sampleRate > 1.0e6)
        return nullptr;

    try
    {
        return new PluginInstance (sampleRate, *map, sliceLength);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

PluginInstance::PluginInstance (double sampleRate, const LV2_URID_Map& map, int maxBlockLength)
    : stateKey (map.map (map.handle, stateKeyUri().c_str())),
      stringType (map.map (map.handle, LV2_ATOM__String)),
      sequenceType (map.map (map.handle, LV2_ATOM__Sequence))
{
    for (std::size_t i = 0; i < shapes.size(); ++i)
        shapes[i] = createParameter (Parameters::table[i]);

    engine.prepare (sampleRate, maxBlockLength);
    engine.reset();

    playing = defaultValues();
    seenOnPorts.fill (std::numeric_limits<float>::quiet_NaN());

    for (std::size_t i = 0; i < published.size(); ++i)
        published[i].store (playing[i]);

    applyToEngine (playing, engine);
    engine.jumpToQuality();
}

PluginInstance::~PluginInstance() = default;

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
    else if (port == Ports::eventsOut)
        eventsOut = static_cast<LV2_Atom_Sequence*> (data);
    else if (port == Ports::latency)
    {
        // Known before the first run, for hosts that ask before they play (Audacity).
        latency = samples;

        if (latency != nullptr)
            *latency = (float) engine.getLatencySamples();
    }
    else if (port >= Ports::firstMeter && port < Ports::firstMeter + Ports::numMeters)
        meters[port - Ports::firstMeter] = samples;
}

void PluginInstance::activate() noexcept
{
    engine.reset();
    startAtTargets = true;
}

float PluginInstance::heldValue (std::size_t index, float portValue) const noexcept
{
    // setValue only stores the value: no listener, no lock, no allocation.
    auto& parameter = *shapes[index];
    parameter.setValue (parameter.convertTo0to1 (portValue));
    return parameter.convertFrom0to1 (parameter.getValue());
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
        playing[i] = heldValue (i, value);
        published[i].store (playing[i], std::memory_order_relaxed);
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
        *latency = (float) engine.getLatencySamples();

    const float levels[] { engine.inputLevelLeft.load(), engine.inputLevelRight.load(), engine.outputLevelLeft.load(),
                           engine.outputLevelRight.load() };

    for (std::size_t i = 0; i < meters.size(); ++i)
        if (meters[i] != nullptr)
            *meters[i] = levels[i];
}

void PluginInstance::run (std::uint32_t numSamples) noexcept
{
    readControlPorts();

    // The host's bypass takes our bypass path: the same latency and cut filters, and the fade.
    auto values = playing;

    if (enabled != nullptr && *enabled < 0.5f)
        values[bypassIndex] = 1.0f;

    applyToEngine (values, engine);

    if (startAtTargets)
    {
        engine.jumpToTargets();
        engine.jumpToQuality();
        startAtTargets = false;
    }

    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
    {
        writeOutputPorts();
        return;
    }

    // Slice by slice through buffers of our own: a host may hand the same buffer as an input
    // and an output, even crossed (the left output on the right input), and each slice's
    // inputs are read before its outputs are written.
    const auto bypass = values[bypassIndex] > 0.5f;

    for (std::uint32_t start = 0; start < numSamples; start += (std::uint32_t) sliceLength)
    {
        const auto length = (int) std::min (numSamples - start, (std::uint32_t) sliceLength);

        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy_n (inputs[ch] + start, length, slice[ch].data());

        float* channels[] { slice[0].data(), slice[1].data() };
        juce::AudioBuffer<float> buffer (channels, 2, length);
        engine.process (buffer, bypass);

        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy_n (slice[ch].data(), length, outputs[ch] + start);
    }

    writeOutputPorts();
}

LV2_State_Status PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    ParameterValues values {};

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = published[i].load (std::memory_order_relaxed);

    juce::MemoryBlock block;
    SavedState::write (values, keptSlots.get(), keptPanelScale, block);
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

    if (! block.fromBase64Encoding (juce::String::fromUTF8 (data, (int) ::strnlen (data, size))))
        return LV2_STATE_ERR_UNKNOWN;

    auto contents = SavedState::read (block.getData(), (int) block.getSize(), playing);

    if (! contents)
        return LV2_STATE_ERR_UNKNOWN;

    // Not called while `run` is: the values can be set directly.
    playing = contents->values;

    for (std::size_t i = 0; i < published.size(); ++i)
        published[i].store (playing[i]);

    keptSlots = std::move (contents->slots);
    keptPanelScale = contents->panelScale.value_or (0.0f);
    portsAreBaseline = true;
    return LV2_STATE_SUCCESS;
}
} // namespace Kestrin::Lv2
