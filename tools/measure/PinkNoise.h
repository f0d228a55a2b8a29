#pragma once

#include <cstdint>
#include <vector>

namespace Kestrin::TestSignals
{
// Pink noise: the same power in every octave from `lowHz` to `highHz` and none outside, at an
// exact RMS level, made in the frequency domain (every bin in the band at 1/sqrt(f) with a
// random phase), so that it repeats seamlessly over its length. The same seed gives the same
// samples on every machine.
std::vector<float> pinkNoise (int numSamples, double sampleRate, double rmsDecibels, std::uint32_t seed, double lowHz = 20.0,
                              double highHz = 20000.0);
} // namespace Kestrin::TestSignals
