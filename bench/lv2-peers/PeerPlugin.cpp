/*
 * Loads one LV2 plug-in through lilv and drives it block by block for the benchmark. The
 * constructor looks the plug-in up and checks the features it requires. It then sorts each port
 * into audio, control or atom buffers, and applies the requested settings either to control ports
 * or as queued patch:Set messages. Only after that does it instantiate the plug-in, connect every
 * port and activate it. process copies the input into the audio inputs, resets the atom sequences
 * and, on the first call after construction, writes the queued patch:Set messages before running
 * the instance. controlPort hands out the buffer of a control port named in a setting, so the
 * caller can move that value between blocks.
 */
#include "PeerPlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// The rdfs:range of a parameter gives its value type, which decides the atom type of each
// patch:Set written for it.
constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";

// Properties of the plug-in itself rather than services of the host: nothing to provide.
bool isPluginProperty (const std::string& featureUri)
{
    // These required features describe the plug-in itself, so the host accepts them without
    // providing anything.
    return featureUri == LV2_CORE__hardRTCapable || featureUri == LV2_CORE__isLive || featureUri == LV2_CORE__inPlaceBroken;
}

std::string formatRange (float minimum, float maximum)
{
    std::ostringstream text;
    text << minimum << " .. " << maximum;
    return text.str();
}

// A non-finite bound counts as absent: with minimum NaN and maximum 10, a value of 12 fails and -5
// passes.
void checkInRange (const std::string& symbol, float value, float minimum, float maximum)
{
    if ((std::isfinite (minimum) && value < minimum) || (std::isfinite (maximum) && value > maximum))
    {
        std::ostringstream message;
        message << "value " << value << " for '" << symbol << "' is outside its range " << formatRange (minimum, maximum);
        throw std::runtime_error (message.str());
    }
}

// NaN marks a bound that is missing or is neither float nor integer, and checkInRange then ignores
// that bound.
float numberOrNaN (const LilvNode* node)
{
    return node != nullptr && lilv_node_is_float (node) ? lilv_node_as_float (node)
           : node != nullptr && lilv_node_is_int (node) ? static_cast<float> (lilv_node_as_int (node))
                                                        : NAN;
}
} // namespace

// Every check that can fail runs before lilv_plugin_instantiate. Ports are connected only after
// all buffers exist and none is resized, so the pointers handed to the plug-in stay valid.
PeerPlugin::PeerPlugin (LilvWorld& world, const LilvPlugins* plugins, HostFeatures& hostFeatures, const std::string& uri,
                        const std::vector<ControlSetting>& settings)
    : features (hostFeatures)
{
    // URIDs come from the feature map the plug-in also receives, so the types written into atoms
    // match the ones the plug-in maps.
    auto& urids = features.urids();
    atomSequence = urids.map (LV2_ATOM__Sequence);
    atomChunk = urids.map (LV2_ATOM__Chunk);
    atomFloat = urids.map (LV2_ATOM__Float);
    atomDouble = urids.map (LV2_ATOM__Double);
    atomInt = urids.map (LV2_ATOM__Int);
    atomLong = urids.map (LV2_ATOM__Long);
    atomBool = urids.map (LV2_ATOM__Bool);
    patchSet = urids.map (LV2_PATCH__Set);
    patchProperty = urids.map (LV2_PATCH__property);
    patchValue = urids.map (LV2_PATCH__value);
    lv2_atom_forge_init (&forge, urids.mapFeature());

    const LilvNodePtr uriNode (lilv_new_uri (&world, uri.c_str()));

    if (uriNode == nullptr)
        throw std::runtime_error ("'" + uri + "' is not a valid plug-in URI");

    const auto* plugin = lilv_plugins_get_by_uri (plugins, uriNode.get());

    // A distinct exception type lets the caller skip an absent plug-in instead of counting it as a
    // failure.
    if (plugin == nullptr)
        throw PluginMissing ("no LV2 plug-in <" + uri + "> in LV2_PATH or the system LV2 paths");

    // lilv_file_uri_parse allocates the path, which is freed once copied; bundle stays empty when
    // the bundle URI is not a file URI.
    if (char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr))
    {
        bundle = path;
        lilv_free (path);
    }

    if (! lilv_plugin_verify (plugin))
        throw std::runtime_error ("the plug-in's LV2 data is incomplete (lilv_plugin_verify failed)");

    {
        const LilvNodesPtr required (lilv_plugin_get_required_features (plugin));

        LILV_FOREACH (nodes, it, required.get())
        {
            const std::string feature = lilv_node_as_uri (lilv_nodes_get (required.get(), it));

            if (! features.provides (feature) && ! isPluginProperty (feature))
                throw std::runtime_error ("it requires the feature <" + feature + ">, which this host does not provide");
        }
    }

    const LilvNodePtr inputPort (lilv_new_uri (&world, LV2_CORE__InputPort));
    const LilvNodePtr outputPort (lilv_new_uri (&world, LV2_CORE__OutputPort));
    const LilvNodePtr audioPort (lilv_new_uri (&world, LV2_CORE__AudioPort));
    const LilvNodePtr cvPort (lilv_new_uri (&world, LV2_CORE__CVPort));
    const LilvNodePtr controlPort (lilv_new_uri (&world, LV2_CORE__ControlPort));
    const LilvNodePtr atomPort (lilv_new_uri (&world, LV2_ATOM__AtomPort));
    const LilvNodePtr connectionOptional (lilv_new_uri (&world, LV2_CORE__connectionOptional));
    const LilvNodePtr designationPredicate (lilv_new_uri (&world, LV2_CORE__designation));
    const LilvNodePtr controlDesignation (lilv_new_uri (&world, LV2_CORE__control));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv fills NaN where the plug-in declares no value, which is why defaults and minimums are
    // tested with isfinite below.
    std::vector<float> minimums (numPorts), maximums (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());

    // Sized once and never resized afterwards, so the addresses connected to control ports and
    // returned by controlPort stay valid.
    controlValues.assign (numPorts, 0.0f);
    const auto blockLength = features.settings().maxBlockLength;
    // Byte size of each atom buffer: the sequence header plus the host's capacity.
    const auto sequenceBytes = sizeof (LV2_Atom_Sequence) + features.settings().sequenceCapacity;

    // Where each port goes, decided before instantiating so that a port we cannot serve fails early.
    enum class Connection
    {
        audio,
        control,
        atom,
        none
    };
    // For audio and CV ports this indexes audioBuffers, for atom ports it indexes atomPorts;
    // control ports use controlValues at their own port index.
    std::vector<Connection> connections (numPorts, Connection::none);
    std::vector<size_t> bufferIndex (numPorts, 0);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
        const bool isOutput = lilv_port_is_a (plugin, port, outputPort.get());
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

        // A port of both classes or of neither has no known direction, so it is refused.
        if (isInput == isOutput)
            throw std::runtime_error ("port '" + symbol + "' is neither clearly an input nor an output");

        if (lilv_port_is_a (plugin, port, audioPort.get()) || lilv_port_is_a (plugin, port, cvPort.get()))
        {
            // CV inputs stay at zero; only audio ports carry the signal.
            const bool isAudio = lilv_port_is_a (plugin, port, audioPort.get());
            bufferIndex[index] = audioBuffers.size();
            // Every audio and CV port, outputs included, gets its own zeroed buffer of the maximum
            // block length.
            audioBuffers.emplace_back (blockLength, 0.0f);

            // Only audio ports are listed as inputs or outputs, so CV buffers never receive the
            // noise.
            if (isAudio)
                (isInput ? audioInputs : audioOutputs).push_back (bufferIndex[index]);

            connections[index] = Connection::audio;
        }
        else if (lilv_port_is_a (plugin, port, controlPort.get()))
        {
            // The value is the declared default, else the minimum, else 0: a port with no default
            // and minimum 0.1 starts at 0.1.
            const auto fallback = std::isfinite (minimums[index]) ? minimums[index] : 0.0f;
            controlValues[index] = std::isfinite (defaults[index]) ? defaults[index] : fallback;
            connections[index] = Connection::control;
        }
        else if (lilv_port_is_a (plugin, port, atomPort.get()))
        {
            AtomPort atom;
            atom.index = index;
            atom.isInput = isInput;
            // Rounded up to whole uint64_t words, which gives atoms 8-byte alignment: 100 bytes
            // become 13 words.
            atom.storage.assign ((sequenceBytes + sizeof (uint64_t) - 1) / sizeof (uint64_t), 0);
            bufferIndex[index] = atomPorts.size();
            atomPorts.push_back (std::move (atom));
            connections[index] = Connection::atom;
        }
        else if (! lilv_port_has_property (plugin, port, connectionOptional.get()))
        {
            // Ports of any other type may stay unconnected only if the plug-in marks them
            // connectionOptional; they get a null buffer below.
            throw std::runtime_error ("port '" + symbol + "' has a type this host cannot connect");
        }
    }

    // Without both there is no signal to feed or to time.
    if (audioInputs.empty() || audioOutputs.empty())
        throw std::runtime_error ("it has no audio input or no audio output to measure");

    // patch:Set messages go to the atom input designated for control, else the first atom input.
    for (auto& atom : atomPorts)
    {
        // This runs only after atomPorts is complete, so the stored pointer cannot be invalidated
        // by a later push_back. The first input is kept unless a later one carries the control
        // designation, which also ends the search.
        if (! atom.isInput)
            continue;

        const auto* port = lilv_plugin_get_port_by_index (plugin, atom.index);
        const LilvNodePtr designation (lilv_port_get (plugin, port, designationPredicate.get()));
        const bool isControl = designation != nullptr && lilv_node_equals (designation.get(), controlDesignation.get());

        if (controlAtomInput == nullptr || isControl)
            controlAtomInput = &atom;

        if (isControl)
            break;
    }

    // Settings are applied before instantiation, so port values are in place when the plug-in
    // first reads them, and parameter changes wait in pendingPatchSets for the first process call.
    for (const auto& setting : settings)
        applySetting (world, *plugin, setting);

    instance.reset (lilv_plugin_instantiate (plugin, features.settings().sampleRate, features.get()));

    if (instance == nullptr)
        throw std::runtime_error ("lilv_plugin_instantiate failed (the plug-in refused the host's features or settings)");

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        void* data = nullptr;

        switch (connections[index])
        {
            case Connection::audio: data = audioBuffers[bufferIndex[index]].data(); break;
            case Connection::control: data = &controlValues[index]; break;
            case Connection::atom: data = atomPorts[bufferIndex[index]].storage.data(); break;
            case Connection::none: break;
        }

        // Ports marked none are connected with a null buffer.
        lilv_instance_connect_port (instance.get(), index, data);
    }

    // Input sequences start empty and outputs get their capacity before activation and the first
    // run.
    resetAtomPorts();
    lilv_instance_activate (instance.get());
    active = true;
}

// Deactivates only when the constructor got as far as activating the instance.
PeerPlugin::~PeerPlugin()
{
    if (active)
        lilv_instance_deactivate (instance.get());
}

// Finds only ports that a setting named as control inputs; a symbol set as a patch:Set parameter,
// or not set at all, gives nullptr. A symbol set twice has two entries pointing at the same value,
// and the first one is returned.
float* PeerPlugin::controlPort (const std::string& symbol)
{
    for (const auto& [name, index] : portIndexBySymbol)
        if (name == symbol)
            return &controlValues[index];

    return nullptr;
}

// A port symbol takes precedence over a parameter symbol. A port must be a control input within
// its declared range. A parameter must be writable, addressable by URI and numeric, and must have
// an atom input to reach it.
void PeerPlugin::applySetting (LilvWorld& world, const LilvPlugin& plugin, const ControlSetting& setting)
{
    const LilvNodePtr symbol (lilv_new_string (&world, setting.symbol.c_str()));
    const LilvNodePtr controlPort (lilv_new_uri (&world, LV2_CORE__ControlPort));
    const LilvNodePtr inputPort (lilv_new_uri (&world, LV2_CORE__InputPort));

    if (const auto* port = lilv_plugin_get_port_by_symbol (&plugin, symbol.get()))
    {
        if (! lilv_port_is_a (&plugin, port, controlPort.get()) || ! lilv_port_is_a (&plugin, port, inputPort.get()))
            throw std::runtime_error ("port '" + setting.symbol + "' is not a control input");

        const auto index = lilv_port_get_index (&plugin, port);
        LilvNode* minimum = nullptr;
        LilvNode* maximum = nullptr;
        // lilv_port_get_range returns new nodes that the caller frees, hence the owning wrappers
        // on the next line; the default is not requested.
        lilv_port_get_range (&plugin, port, nullptr, &minimum, &maximum);
        const LilvNodePtr ownedMinimum (minimum), ownedMaximum (maximum);
        checkInRange (setting.symbol, setting.value, numberOrNaN (minimum), numberOrNaN (maximum));
        // Overrides the default written in the constructor, and is recorded so that controlPort
        // can hand the value out.
        controlValues[index] = setting.value;
        portIndexBySymbol.emplace_back (setting.symbol, index);
        return;
    }

    // Not a port: look for a parameter the plug-in takes as patch:Set, by its lv2:symbol.
    const LilvNodePtr writable (lilv_new_uri (&world, LV2_PATCH__writable));
    const LilvNodePtr symbolPredicate (lilv_new_uri (&world, LV2_CORE__symbol));
    const LilvNodePtr minimumPredicate (lilv_new_uri (&world, LV2_CORE__minimum));
    const LilvNodePtr maximumPredicate (lilv_new_uri (&world, LV2_CORE__maximum));
    const LilvNodePtr rangePredicate (lilv_new_uri (&world, rdfsRange));
    // Every parameter the plug-in declares as patch:writable; the first whose lv2:symbol matches
    // the setting is used.
    const LilvNodesPtr parameters (lilv_plugin_get_value (&plugin, writable.get()));

    LILV_FOREACH (nodes, it, parameters.get())
    {
        const auto* parameter = lilv_nodes_get (parameters.get(), it);
        const LilvNodePtr parameterSymbol (lilv_world_get (&world, parameter, symbolPredicate.get(), nullptr));

        if (parameterSymbol == nullptr || setting.symbol != lilv_node_as_string (parameterSymbol.get()))
            continue;

        if (! lilv_node_is_uri (parameter))
            throw std::runtime_error ("parameter '" + setting.symbol + "' has no URI to address it by");

        const LilvNodePtr minimum (lilv_world_get (&world, parameter, minimumPredicate.get(), nullptr));
        const LilvNodePtr maximum (lilv_world_get (&world, parameter, maximumPredicate.get(), nullptr));
        checkInRange (setting.symbol, setting.value, numberOrNaN (minimum.get()), numberOrNaN (maximum.get()));

        const LilvNodePtr range (lilv_world_get (&world, parameter, rangePredicate.get(), nullptr));
        // A missing range, or one that is not a URI, is taken as float.
        const auto valueType = range != nullptr && lilv_node_is_uri (range.get())
                                   ? features.urids().map (lilv_node_as_uri (range.get()))
                                   : atomFloat;

        if (valueType != atomFloat && valueType != atomDouble && valueType != atomInt && valueType != atomLong
            && valueType != atomBool)
            throw std::runtime_error ("parameter '" + setting.symbol + "' is not numeric");

        // Checked per parameter, so a plug-in without atom inputs fails only when a setting
        // actually names one of its parameters.
        if (controlAtomInput == nullptr)
            throw std::runtime_error ("parameter '" + setting.symbol + "' needs an atom input port to set it");

        // Queued with its property URID, value type and value, and written into the control atom
        // input on the next process call.
        pendingPatchSets.push_back ({ features.urids().map (lilv_node_as_uri (parameter)), valueType, setting.value });
        return;
    }

    throw std::runtime_error ("it has no control input port or parameter named '" + setting.symbol + "'");
}

// Runs before every block. Input sequences are emptied so that a message is never delivered twice.
// Output sizes are restored because the plug-in replaced them with what it wrote.
void PeerPlugin::resetAtomPorts()
{
    const auto capacity = features.settings().sequenceCapacity;

    for (auto& port : atomPorts)
    {
        auto* sequence = port.sequence();

        if (port.isInput)
        {
            // An empty sequence, timed in frames.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->atom.type = atomSequence;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
        else
        {
            // The plug-in reads its space from the size and writes its sequence over the chunk.
            sequence->atom.size = capacity;
            sequence->atom.type = atomChunk;
        }
    }
}

// Builds one sequence in the port's storage with every queued patch:Set at frame 0, each an object
// with property and value keys. The value is converted to the parameter's type, so 2.6 becomes 3
// for an Int and true for a Bool.
void PeerPlugin::writePatchSets (AtomPort& port)
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (port.storage.data()), port.storage.size() * sizeof (uint64_t));

    LV2_Atom_Forge_Frame sequenceFrame;
    // Each forge call returns 0 once the buffer is full; written then stays false and the calls
    // after it are skipped.
    bool written = lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0) != 0;

    for (const auto& set : pendingPatchSets)
    {
        LV2_Atom_Forge_Frame objectFrame;
        written = written && lv2_atom_forge_frame_time (&forge, 0) != 0;
        written = written && lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet) != 0;
        written = written && lv2_atom_forge_key (&forge, patchProperty) != 0;
        written = written && lv2_atom_forge_urid (&forge, set.property) != 0;
        written = written && lv2_atom_forge_key (&forge, patchValue) != 0;

        if (set.valueType == atomDouble)
            written = written && lv2_atom_forge_double (&forge, set.value) != 0;
        else if (set.valueType == atomInt)
            written = written && lv2_atom_forge_int (&forge, static_cast<int32_t> (std::lround (set.value))) != 0;
        else if (set.valueType == atomLong)
            written = written && lv2_atom_forge_long (&forge, std::llround (set.value)) != 0;
        else if (set.valueType == atomBool)
            written = written && lv2_atom_forge_bool (&forge, set.value != 0.0f) != 0;
        else
            written = written && lv2_atom_forge_float (&forge, set.value) != 0;

        if (written)
            lv2_atom_forge_pop (&forge, &objectFrame);
    }

    if (written)
        lv2_atom_forge_pop (&forge, &sequenceFrame);
    else
        resetAtomPorts(); // cannot happen with the capacity the host gives; never hand over half a sequence
}

// Inputs alternate: even-indexed audio inputs take left and odd ones right. A mono plug-in
// therefore gets left only, and one with four inputs gets left, right, left, right; a null right
// feeds left to all of them.
void PeerPlugin::process (const float* left, const float* right, uint32_t numSamples)
{
    // Buffers hold maxBlockLength samples, so a longer request is cut to that length.
    numSamples = std::min (numSamples, features.settings().maxBlockLength);

    for (size_t i = 0; i < audioInputs.size(); ++i)
    {
        const auto* source = (i % 2 == 1 && right != nullptr) ? right : left;
        std::copy (source, source + numSamples, audioBuffers[audioInputs[i]].begin());
    }

    // Must come before writePatchSets, which writes over the emptied control input.
    resetAtomPorts();

    if (! pendingPatchSets.empty())
    {
        writePatchSets (*controlAtomInput);
        // Cleared after the first write, so parameter values are sent once and later blocks carry
        // empty sequences.
        pendingPatchSets.clear();
    }

    lilv_instance_run (instance.get(), numSamples);
}
