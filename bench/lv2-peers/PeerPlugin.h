#pragma once

#include "HostFeatures.h"
#include "LilvHandles.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A value for one of a plug-in's controls, named by its LV2 symbol: a control input port, or
// a parameter the plug-in takes as patch:Set messages (what JUCE plug-ins expose).
struct ControlSetting
{
    std::string symbol;
    float value = 0.0f;
};

// The plug-in is not installed: reported, and the others still run.
struct PluginMissing : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One instantiated, activated LV2 plug-in with every port connected, run a block at a time.
// Throws std::runtime_error (or PluginMissing) from the constructor with a message that says
// what is wrong; after that nothing throws or allocates.
class PeerPlugin
{
public:
    PeerPlugin (LilvWorld& world, const LilvPlugins* plugins, HostFeatures& features, const std::string& uri,
                const std::vector<ControlSetting>& settings);
    ~PeerPlugin();

    PeerPlugin (const PeerPlugin&) = delete;
    PeerPlugin& operator= (const PeerPlugin&) = delete;

    // Audio inputs take the left and right channels in turn, so a mono plug-in hears the left.
    int numInputChannels() const { return static_cast<int> (audioInputs.size()); }
    int numOutputChannels() const { return static_cast<int> (audioOutputs.size()); }
    const std::string& bundlePath() const { return bundle; }

    // Where a control input port given in the settings keeps its value, for a host that moves
    // it between blocks; nullptr for controls that are not ports or were not given.
    float* controlPort (const std::string& symbol);

    // numSamples must not exceed the host's maximum block length.
    void process (const float* left, const float* right, uint32_t numSamples);
    const float* output (int channel) const { return audioBuffers[audioOutputs[static_cast<size_t> (channel)]].data(); }

private:
    struct InstanceDeleter
    {
        void operator() (LilvInstance* instance) const { lilv_instance_free (instance); }
    };

    struct AtomPort
    {
        uint32_t index = 0;
        bool isInput = true;
        std::vector<uint64_t> storage; // 64-bit words keep the sequence 8-byte aligned
        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    };

    struct PatchSet
    {
        LV2_URID property = 0;
        LV2_URID valueType = 0;
        float value = 0.0f;
    };

    void applySetting (LilvWorld& world, const LilvPlugin& plugin, const ControlSetting& setting);
    void resetAtomPorts();
    void writePatchSets (AtomPort& port);

    HostFeatures& features;
    std::string bundle;
    LV2_URID atomSequence = 0, atomChunk = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0, atomBool = 0,
             patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_Atom_Forge forge {};

    std::vector<float> controlValues;
    std::vector<std::pair<std::string, uint32_t>> portIndexBySymbol; // the settings' control ports
    std::vector<std::vector<float>> audioBuffers;
    std::vector<size_t> audioInputs, audioOutputs; // indices into audioBuffers
    std::vector<AtomPort> atomPorts;
    AtomPort* controlAtomInput = nullptr; // set once atomPorts is complete
    std::vector<PatchSet> pendingPatchSets;

    std::unique_ptr<LilvInstance, InstanceDeleter> instance;
    bool active = false;
};
