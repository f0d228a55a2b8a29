#pragma once

#include "ToneAnalysis.h"
#include "support/EngineSettings.h"

#include <vector>

// The ideal of the design, as a measure for the engine: a steady sine through ReferenceEngine<double>
// with every quality replaced by the saturation at 64 times the rate and an exact band limit
// both ways (ReferenceEngine::useIdealBandLimit). The tone repeats every `length` samples; it is
// fed one such stretch per block, block after block, until two blocks in a row come out the same
// (every memory of the path has settled), and the last one is analysed. That stretch is exactly
// periodic, so it is analysed without a window: each line of its spectrum is one bin.
namespace KestrinTest
{
struct IdealTone
{
    double frequency = 1000.0;
    double amplitude = 0.5;
    double sampleRate = 48000.0;
};

struct IdealOptions
{
    int factor = 64;
    // The curves averaged over each step between two top-rate samples, as High and Best do: at
    // 64 times the rate the mean changes nothing in the band, but it makes the Diode's jump a
    // ramp and the Tube's kink smooth, which fold back some 50 dB less (kestrin-ideal --plain:
    // the Diode at drive 30 then folds back more at 64 times the rate than the engine at Best).
    bool averageCurves = true;
    // Blocks until the last two differ by at most this much against the output's peak ...
    double settledTo = 1.0e-10;
    // ... for at least this long, and at most this long before giving up.
    double minimumSeconds = 0.25, maximumSeconds = 20.0;
    // The shortest block: a whole number of the tone's periods at least this long.
    int minimumLength = 1024;
};

struct IdealRendering
{
    std::vector<double> stretch; // the last block: a whole number of periods of the output
    double change = 0.0;         // its largest difference from the block before, against its peak
    double seconds = 0.0;        // rendered in all
    bool settled = false;        // change within IdealOptions::settledTo
    Kestrin::ToneAnalysis::Result analysis;
};

// The shortest whole number of the tone's periods, in samples, at least `minimum` long, preferring
// a length whose factors are small; 0 when the tone does not repeat within `limit` samples.
int periodicLength (double frequency, double sampleRate, int minimum, int limit);

// The tone through the ideal at these settings (their quality does not matter). Throws
// std::invalid_argument if the tone does not repeat within 65536 samples.
IdealRendering renderIdeal (const EngineSettings& settings, const IdealTone& tone, const IdealOptions& options = {});
} // namespace KestrinTest
