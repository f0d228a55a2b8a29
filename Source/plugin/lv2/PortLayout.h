#pragma once

#include "plugin/ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports by index, as the bundle's Turtle declares them: the audio, then one
// control port for each parameter in the table's order (symbol: its ID), then the host's bypass,
// the latency and the meters. Plain data, for the plug-in, the Turtle writer and the tests.
namespace Kestrin::Lv2::Ports
{
inline constexpr std::uint32_t inLeft = 0, inRight = 1, outLeft = 2, outRight = 3;
inline constexpr std::uint32_t firstParameter = 4;
inline constexpr std::uint32_t numParameters = (std::uint32_t) Parameters::table.size();

constexpr std::uint32_t parameter (std::size_t tableIndex) { return firstParameter + (std::uint32_t) tableIndex; }

// lv2:enabled: 0 takes our bypass path, as our own bypass switch does.
inline constexpr std::uint32_t enabled = firstParameter + numParameters;
inline constexpr std::uint32_t latency = enabled + 1;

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
inline constexpr std::uint32_t firstMeter = latency + 1;
inline constexpr std::uint32_t numMeters = (std::uint32_t) (sizeof (meters) / sizeof (meters[0]));

inline constexpr std::uint32_t count = firstMeter + numMeters;

constexpr bool isParameter (std::uint32_t port) { return port >= firstParameter && port < firstParameter + numParameters; }
constexpr std::size_t tableIndexOf (std::uint32_t port) { return (std::size_t) (port - firstParameter); }
} // namespace Kestrin::Lv2::Ports
