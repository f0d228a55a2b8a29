#pragma once

namespace Kestrin
{
// The course of a switch's fade, from 0 to 1 as its clock goes from 0 to 1: flat at both ends in
// its slope and its curvature, so that the fade adds no corner to the signal's envelope. (A
// straight fade's corners ring above 4 kHz at -60 to -75 dBFS on a loud bass note.)
template <typename Value>
inline Value easeInAndOut (Value t) noexcept
{
    return t * t * t * (t * (Value (6) * t - Value (15)) + Value (10));
}
} // namespace Kestrin
