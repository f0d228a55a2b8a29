/*
 * Builds the feature list a host hands to an LV2 plug-in's instantiate(): URID map and unmap from
 * its own UridMap, an options array with the sample rate and the block and sequence sizes, and the
 * bounded-block-length flag. The options and features point at this object's own fields, so it is
 * never copied and must stay in place while plug-ins hold those pointers.
 */
#include "HostFeatures.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

HostFeatures::HostFeatures (const HostSettings& settings)
    : hostSettings (settings), sampleRate (static_cast<float> (settings.sampleRate)),
      maxBlockLength (static_cast<int32_t> (settings.maxBlockLength)),
      nominalBlockLength (static_cast<int32_t> (settings.maxBlockLength)),
      sequenceSize (static_cast<int32_t> (settings.sequenceCapacity))
{
    auto& map = uridMap;
    const auto atomFloat = map.map (LV2_ATOM__Float);
    const auto atomInt = map.map (LV2_ATOM__Int);

    // Every option is scoped to the instance (subject 0) and points at its value instead of
    // holding a copy.
    const auto option = [] (LV2_URID key, uint32_t size, LV2_URID type, const void* value)
    { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, key, size, type, value }; };

    // The all-zero entry closes the array, which readers scan until they reach a key of 0.
    options = { option (map.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &sampleRate),
                option (map.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlockLength),
                option (map.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlockLength),
                option (map.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlockLength),
                option (map.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize),
                LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, uridMap.mapFeature() };
    unmapFeature = { LV2_URID__unmap, uridMap.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    // Bounded block length is a plain flag, so it carries no data.
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };
}

// Compares by string with each feature's URI and skips the closing null, so any URI other than the
// four gives false.
bool HostFeatures::provides (const std::string& featureUri) const
{
    for (const auto* feature : featureList)
        if (feature != nullptr && featureUri == feature->URI)
            return true;

    return false;
}
