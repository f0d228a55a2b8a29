#pragma once

#include "dsp/KestrinEngine.h"

#include <ostream>

namespace KestrinTest
{
// Every control of the engine, in the plain units the processor hands over; tests name the
// fields they set (the rest keep these values).
struct EngineSettings
{
    float drive = 0.0f, warmth = 0.0f, mix = 100.0f, gainDb = 0.0f, highCut = 20000.0f, lowCut = 20.0f;
    SaturationType type = SaturationType::Tape;
    bool subProtection = false;
    bool bypass = false;
    Quality quality = Quality::Standard;
    bool autoGain = false;
};

template <typename Engine>
void applySettings (Engine& engine, const EngineSettings& s)
{
    engine.setDrive (s.drive);
    engine.setWarmth (s.warmth);
    engine.setSaturationType (s.type);
    engine.setMix (s.mix);
    engine.setOutputGain (s.gainDb);
    engine.setHighCut (s.highCut);
    engine.setLowCut (s.lowCut);
    engine.setSubProtection (s.subProtection);
    engine.setBypass (s.bypass);
    engine.setQuality (s.quality);

    // The reference engine has no Auto Gain: its level is measured on the engine itself.
    if constexpr (requires { engine.setAutoGain (true); })
        engine.setAutoGain (s.autoGain);
}

// Prepared with the settings already at their targets: no ramps, no fades, no crossfade.
template <typename Engine>
void prepareSettled (Engine& engine, const EngineSettings& s, double sampleRate, int maxBlock)
{
    engine.prepare (sampleRate, maxBlock);
    engine.reset();
    applySettings (engine, s);
    engine.jumpToTargets();
}
} // namespace KestrinTest

// For test messages; found by argument-dependent lookup, like the enumeration itself.
inline std::ostream& operator<< (std::ostream& out, SaturationType type)
{
    return out << nameOf (type);
}
