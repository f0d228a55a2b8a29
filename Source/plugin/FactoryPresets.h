#pragma once

#include "Preset.h"

#include <vector>

namespace Kestrin
{
// A factory preset with what it was measured to do, so that its name can be held to it:
// the change in RMS level on the demo clip, the harmonic distortion of a 1 kHz sine at
// -12 dBFS (THD, harmonics 2 to 9, in percent of the fundamental), and its tone: the gain at
// 100 Hz and at 8 kHz against that at 1 kHz, for sines at -18 dBFS.
struct FactoryPreset
{
    Preset preset;
    double levelChangeDb = 0.0;
    double thdPercent = 0.0;
    double lowToneDb = 0.0;
    double highToneDb = 0.0;
};

struct FactoryPresetTable
{
    std::vector<FactoryPreset> presets;
    juce::StringArray problems; // one line each; empty for a good table
};

// Reads the table's XML text (Resources/FactoryPresets.xml).
FactoryPresetTable parseFactoryPresets (const juce::String& xmlText);

// The embedded table, read once. Their order is the host's program order.
const std::vector<FactoryPreset>& factoryPresets();

// The factory preset of that name (letter case ignored), or nullptr.
const FactoryPreset* findFactoryPreset (const juce::String& name);
} // namespace Kestrin
