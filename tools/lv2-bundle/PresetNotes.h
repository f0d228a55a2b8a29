#pragma once

#include <string>

// What hosts show beside the names of the presets JUCE writes from the plug-in's programs:
// each factory preset's category as a preset bank and its intent as a comment, read from
// the factory preset table (Resources/FactoryPresets.xml).
namespace Kestrin::Lv2
{
// Turtle statements to append to the manifest. Throws std::runtime_error when a preset of the
// table has no preset of the same name in the manifest, or the table cannot be read.
std::string presetNotes (const std::string& manifest, const std::string& factoryPresetsXml);
} // namespace Kestrin::Lv2
