#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

// How the engine designs its filters: the framework's second-order designs, in double.
namespace Kestrin::FilterDesign
{
using Make = juce::dsp::IIR::ArrayCoefficients<double>;

// The literal value the filters are specified with, not 1/sqrt (2).
constexpr double butterworthQ = 0.707;

// Corner frequencies above this share of the sample rate are pulled down, so that no design
// reaches Nyquist at low sample rates.
constexpr double maxCornerRatio = 0.48;

inline double limitCorner (double hz, double sampleRate) noexcept
{
    return std::min (hz, maxCornerRatio * sampleRate);
}
} // namespace Kestrin::FilterDesign
