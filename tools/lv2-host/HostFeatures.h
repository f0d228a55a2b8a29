#pragma once

#include "UridMap.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <array>
#include <cstdint>
#include <string>

// Block and buffer sizes the host promises every plug-in.
struct HostSettings
{
    double sampleRate = 48000.0;
    uint32_t maxBlockLength = 512;
    // Room for an atom sequence's events, in bytes; JUCE plug-ins ask for about 72 per parameter.
    uint32_t sequenceCapacity = 65536;
};

// The features handed to instantiate(): what JUCE's LV2 plug-ins require (urid:map, options,
// bounded block length) plus urid:unmap. Must outlive every instance made with it.
class HostFeatures
{
public:
    explicit HostFeatures (const HostSettings& settings);

    HostFeatures (const HostFeatures&) = delete;
    HostFeatures& operator= (const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return featureList.data(); }
    bool provides (const std::string& featureUri) const;

    const HostSettings& settings() const { return hostSettings; }
    UridMap& urids() { return uridMap; }

private:
    HostSettings hostSettings;
    UridMap uridMap;

    float sampleRate = 0.0f;
    // A short final block is possible when a run is not a whole number of blocks.
    int32_t minBlockLength = 1;
    int32_t maxBlockLength = 0;
    int32_t nominalBlockLength = 0;
    int32_t sequenceSize = 0;
    std::array<LV2_Options_Option, 6> options {};

    LV2_Feature mapFeature {};
    LV2_Feature unmapFeature {};
    LV2_Feature optionsFeature {};
    LV2_Feature boundedBlockFeature {};
    std::array<const LV2_Feature*, 5> featureList {};
};
