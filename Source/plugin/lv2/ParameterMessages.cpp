/*
 * Translates parameter values between the plug-in and the host's patch messages, using URIDs
 * mapped once at construction. After that every method is const and only reads or rewrites atom
 * buffers the host owns. asksForValues scans an input sequence for a patch:Get aimed at the
 * plug-in. typeValues retypes the plug-in's own patch:Set values in an output sequence, and
 * appendAllValues writes one fixed-size PatchSetEvent per parameter after the output's last event.
 * Numbers travel as floats, while choices and toggles travel as 32-bit whole numbers typed int or
 * bool.
 */
#include "ParameterMessages.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstring>
#include <string>

namespace Kestrin::Lv2
{
namespace
{
// One patch:Set of a parameter to a 32-bit value, laid out as the atom vocabulary lays it
// out in a sequence (every part padded to 8 bytes).
struct PatchSetEvent
{
    LV2_Atom_Event event;
    LV2_Atom_Object_Body object;
    LV2_Atom_Property_Body propertyKey;
    LV2_URID property;
    std::uint32_t propertyPadding;
    LV2_Atom_Property_Body valueKey;
    std::uint32_t valueBits;
    std::uint32_t valuePadding;
};

// The event header takes 16 bytes and the object body 8; the property key and its padded URID take
// 16 and 8, and the value key and its padded bits another 16 and 8, which makes 72 bytes per
// parameter. Any layout change that breaks this stops the build.
static_assert (sizeof (PatchSetEvent) * Parameters::table.size() == ParameterMessages::bytesForAllValues);

std::uint32_t valueBits (float plain, Parameters::Kind kind)
{
    std::uint32_t bits = 0;

    // Floats keep their bit pattern; the other kinds round to the nearest whole number, so a
    // switch at 0.6 sends 1 and a choice at 2.4 sends 2.
    if (kind == Parameters::Kind::number)
    {
        std::memcpy (&bits, &plain, sizeof (bits));
    }
    else
    {
        // The host's own type for the choice and the switches: a whole number, 0 or 1 for a switch.
        const auto whole = (std::int32_t) std::lround (plain);
        std::memcpy (&bits, &whole, sizeof (bits));
    }

    return bits;
}

// Calls `visit` with every object of type `messageType` (patch:Get, patch:Set) in the sequence.
template <typename Visit>
void forEachMessage (const LV2_Atom_Sequence& sequence, LV2_URID objectType, LV2_URID messageType, Visit&& visit)
{
    LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
    {
        // Events that are not objects are skipped before the cast below, so only object bodies are
        // ever read as LV2_Atom_Object.
        if (event->body.type != objectType)
            continue;

        const auto& object = *reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object.body.otype == messageType)
            visit (object);
    }
}
} // namespace

ParameterMessages::ParameterMessages (const LV2_URID_Map& map, const char* pluginUri)
    : urids (mapUrids (map, pluginUri)),
      parameterUrids (mapParameters (map, pluginUri))
{
}

ParameterMessages::Urids ParameterMessages::mapUrids (const LV2_URID_Map& map, const char* pluginUri)
{
    const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
    return { urid (pluginUri),          urid (LV2_ATOM__Object),   urid (LV2_ATOM__Float),
             urid (LV2_ATOM__Int),      urid (LV2_ATOM__Bool),     urid (LV2_ATOM__URID),
             urid (LV2_PATCH__Get),     urid (LV2_PATCH__Set),     urid (LV2_PATCH__subject),
             urid (LV2_PATCH__property), urid (LV2_PATCH__value) };
}

std::array<LV2_URID, Parameters::table.size()> ParameterMessages::mapParameters (const LV2_URID_Map& map,
                                                                                 const char* pluginUri)
{
    // The framework names each parameter "<plug-in URI>:<parameter ID>".
    std::array<LV2_URID, Parameters::table.size()> result {};

    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = map.map (map.handle, (std::string (pluginUri) + ":" + Parameters::table[i].id).c_str());

    return result;
}

// A linear search over the mapped parameter URIDs: the first match wins, and any URID not among
// them gives -1.
int ParameterMessages::parameterIndex (LV2_URID urid) const noexcept
{
    for (std::size_t i = 0; i < parameterUrids.size(); ++i)
        if (parameterUrids[i] == urid)
            return (int) i;

    return -1;
}

LV2_URID ParameterMessages::valueType (int index) const noexcept
{
    // The index must be a valid table index; callers pass only indices they have checked to be
    // non-negative, or loop indices within the table.
    switch (Parameters::table[(std::size_t) index].kind)
    {
        case Parameters::Kind::choice: return urids.intType;
        case Parameters::Kind::toggle: return urids.boolType;
        case Parameters::Kind::number: break;
    }

    return urids.floatType;
}

int ParameterMessages::parameterNamedBy (const LV2_Atom* property) const noexcept
{
    if (property == nullptr || property->type != urids.uridType)
        return -1;

    return parameterIndex (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
}

bool ParameterMessages::addressesThePlugin (const LV2_Atom* subject) const noexcept
{
    // A message with no subject counts as addressed to the plug-in.
    return subject == nullptr
           || (subject->type == urids.uridType && reinterpret_cast<const LV2_Atom_URID*> (subject)->body == urids.plugin);
}

bool ParameterMessages::asksForValues (const LV2_Atom_Sequence& input) const noexcept
{
    bool asks = false;

    forEachMessage (input, urids.object, urids.get, [&] (const LV2_Atom_Object& get)
    {
        const LV2_Atom* subject = nullptr;
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get (&get, urids.subject, &subject, urids.property, &property, 0);
        // Once one Get qualifies, the result stays true. A Get that names no property asks for
        // every value, and one that names an unknown property is ignored.
        asks = asks || (addressesThePlugin (subject) && (property == nullptr || parameterNamedBy (property) >= 0));
    });

    return asks;
}

void ParameterMessages::typeValues (LV2_Atom_Sequence& output) const noexcept
{
    forEachMessage (output, urids.object, urids.set, [&] (const LV2_Atom_Object& set)
    {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (&set, urids.property, &property, urids.value, &value, 0);
        const auto index = parameterNamedBy (property);

        // Only values the framework wrote as 4-byte floats for int or bool parameters are touched,
        // so a second pass over the same sequence finds nothing left to change.
        if (index < 0 || valueType (index) == urids.floatType || value == nullptr || value->type != urids.floatType
            || value->size != sizeof (float))
            return;

        // The output sequence is ours to write until the host reads it.
        auto* typed = const_cast<LV2_Atom_Float*> (reinterpret_cast<const LV2_Atom_Float*> (value));
        const auto bits = valueBits (typed->body, Parameters::table[(std::size_t) index].kind);
        // Int and bool bodies are also 4 bytes, so the atom keeps its size and the rest of the
        // sequence stays where it was.
        typed->atom.type = valueType (index);
        std::memcpy (&typed->body, &bits, sizeof (bits));
    });
}

bool ParameterMessages::appendAllValues (LV2_Atom_Sequence& output, std::uint32_t capacity,
                                         const ParameterValues& values) const noexcept
{
    // The bytes the sequence already occupies, header included: an empty sequence of size 8 uses 8
    // + 8 = 16.
    const auto used = (std::uint32_t) sizeof (LV2_Atom) + lv2_atom_pad_size (output.atom.size);

    // The subtraction runs only once capacity >= used is known, so it cannot wrap around.
    if (output.atom.size < sizeof (LV2_Atom_Sequence_Body) || capacity < used || capacity - used < bytesForAllValues)
        return false;

    // Events go in time order: the new ones at the time of the last one already there.
    std::int64_t time = 0;

    LV2_ATOM_SEQUENCE_FOREACH (&output, event)
        time = event->time.frames;

    auto* end = reinterpret_cast<std::uint8_t*> (&output) + used;

    for (std::size_t i = 0; i < values.size(); ++i)
    {
        PatchSetEvent set {};
        set.event.time.frames = time;
        set.event.body = { (std::uint32_t) (sizeof (PatchSetEvent) - sizeof (LV2_Atom_Event)), urids.object };
        set.object = { 0, urids.set };
        set.propertyKey = { urids.property, 0, { sizeof (LV2_URID), urids.uridType } };
        set.property = parameterUrids[i];
        set.valueKey = { urids.value, 0, { sizeof (std::uint32_t), valueType ((int) i) } };
        set.valueBits = valueBits (values[i], Parameters::table[i].kind);
        // Records go back to back, and since 72 is a multiple of 8, each one starts on the padded
        // boundary the sequence requires.
        std::memcpy (end, &set, sizeof (set));
        end += sizeof (set);
    }

    // The padding gap before the first new event counts toward the size, which matches where
    // `used` placed the new events.
    output.atom.size = lv2_atom_pad_size (output.atom.size) + bytesForAllValues;
    return true;
}
} // namespace Kestrin::Lv2
