#pragma once

#include <string>

// The LV2 bundle's description, written from the parameter table, the port layout and the
// factory presets, so that nothing in it lists a parameter or a preset by hand.
namespace Kestrin::Lv2::Turtle
{
std::string manifest();
std::string plugin();  // dsp.ttl: the plug-in and its ports
std::string ui();      // ui.ttl: our editor
std::string presets(); // presets.ttl: every factory preset as port values, in its bank
} // namespace Kestrin::Lv2::Turtle
