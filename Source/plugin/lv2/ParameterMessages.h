#pragma once

#include "plugin/ParameterTable.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>

namespace Kestrin::Lv2
{
// The patch messages in which an LV2 host and the plug-in exchange parameter values: the
// host's requests for them, and the plug-in's reports, typed as the bundle declares each
// parameter (the character an integer, the switches booleans, the rest floats). Everything
// here works on buffers the host owns, without allocating, on the audio thread.
class ParameterMessages
{
public:
    ParameterMessages (const LV2_URID_Map& map, const char* pluginUri);

    // Bytes that one report of every parameter takes in a sequence.
    static constexpr std::uint32_t bytesForAllValues = 72 * (std::uint32_t) Parameters::table.size();

    // True if the sequence holds a patch:Get addressed to the plug-in, for all its
    // properties or for any one of its parameters.
    bool asksForValues (const LV2_Atom_Sequence& input) const noexcept;

    // Gives the values in the plug-in's own patch:Set reports the types the bundle declares,
    // in place: the framework writes every value as a float.
    void typeValues (LV2_Atom_Sequence& output) const noexcept;

    // Appends a patch:Set for every parameter after the sequence's last event. A port of
    // `capacity` bytes (header included) that cannot take them all is left as it was, and
    // the result is false.
    bool appendAllValues (LV2_Atom_Sequence& output, std::uint32_t capacity, const ParameterValues& values) const noexcept;

    // Index of the parameter a URID names, or -1.
    int parameterIndex (LV2_URID) const noexcept;

    // The atom type a parameter's value travels in.
    LV2_URID valueType (int parameterIndex) const noexcept;

private:
    struct Urids
    {
        LV2_URID plugin, object, floatType, intType, boolType, uridType, get, set, subject, property, value;
    };

    static Urids mapUrids (const LV2_URID_Map&, const char* pluginUri);
    static std::array<LV2_URID, Parameters::table.size()> mapParameters (const LV2_URID_Map&, const char* pluginUri);
    bool addressesThePlugin (const LV2_Atom* subject) const noexcept;
    // Index of the parameter a patch:property atom names, or -1.
    int parameterNamedBy (const LV2_Atom* property) const noexcept;

    Urids urids;
    std::array<LV2_URID, Parameters::table.size()> parameterUrids;
};
} // namespace Kestrin::Lv2
