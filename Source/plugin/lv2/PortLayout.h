#pragma once

#include "plugin/ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports by index, as the bundle's Turtle declares them. Plain data, for the
// plug-in, the Turtle writer and the tests.
//
// Hosts restore a session's controls by port index (Ardour does), so the first nine are the
// 1.1.0 bundle's, with the same meaning: the audio, two event ports, the latency, free-wheeling
// and the host's bypass. After them come the meters, then one control port for each parameter in
// the table's order (symbol: its ID), so that a new parameter takes the next number and moves
// none of the others.
namespace Kestrin::Lv2::Ports
{
inline constexpr std::uint32_t inLeft = 0, inRight = 1, outLeft = 2, outRight = 3;
// Atom sequences nothing is sent on any more; the output is left empty.
inline constexpr std::uint32_t eventsIn = 4, eventsOut = 5;
inline constexpr std::uint32_t latency = 6;
// lv2:freeWheeling: while the host renders offline (an export), the render quality plays.
inline constexpr std::uint32_t freeWheeling = 7;
// lv2:enabled: 0 takes our bypass path, as our own bypass switch does.
inline constexpr std::uint32_t enabled = 8;

// Peak levels of the last block, linear, for our editor's meters (hidden from generic controls).
struct Meter
{
    const char* symbol;
    const char* name;
};

inline constexpr Meter meters[] { { "inputLevelLeft", "Input Level Left" },
                                  { "inputLevelRight", "Input Level Right" },
                                  { "outputLevelLeft", "Output Level Left" },
                                  { "outputLevelRight", "Output Level Right" } };
inline constexpr std::uint32_t firstMeter = 9;
inline constexpr std::uint32_t numMeters = (std::uint32_t) (sizeof (meters) / sizeof (meters[0]));

inline constexpr std::uint32_t firstParameter = firstMeter + numMeters;
inline constexpr std::uint32_t numParameters = (std::uint32_t) Parameters::table.size();

constexpr std::uint32_t parameter (std::size_t tableIndex)
{
    return firstParameter + (std::uint32_t) tableIndex;
}

inline constexpr std::uint32_t count = firstParameter + numParameters;

constexpr bool isParameter (std::uint32_t port)
{
    return port >= firstParameter && port < firstParameter + numParameters;
}
constexpr std::size_t tableIndexOf (std::uint32_t port)
{
    return (std::size_t) (port - firstParameter);
}
} // namespace Kestrin::Lv2::Ports
