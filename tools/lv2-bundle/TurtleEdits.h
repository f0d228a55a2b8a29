#pragma once

#include <string>

// Edits of the Turtle files JUCE 7 writes for an LV2 bundle. Each throws
// std::runtime_error when the text no longer has the shape it expects, so a
// change in JUCE's output stops the build instead of shipping a half-edited bundle.
namespace Kestrin::Lv2
{
// Declares the state property that JUCE's program presets use.
std::string finishManifest (std::string manifest);

// Adds the plug-in class, gives each parameter an lv2:symbol and its unit, types the
// character as an integer and the switches as booleans, drops port properties from
// parameters, puts scale points in the parameter's own units and removes empty
// maintainer links.
std::string finishDsp (std::string dsp);

// Lists ui:noUserResize and opts:interface only where they belong.
std::string finishUi (std::string ui);
} // namespace Kestrin::Lv2
