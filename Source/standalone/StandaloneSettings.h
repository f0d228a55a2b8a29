#pragma once

#include <juce_core/juce_core.h>

// Where the app keeps its settings (the control positions, the audio set-up, the input mute and
// the window's place): "Kestrin.settings" in $XDG_CONFIG_HOME, or in ~/.config when that is
// unset, by the same rule as the panel size and the user presets.
namespace Kestrin::StandaloneSettings
{
juce::File file();

// The recent files, one a line, and how many of them are kept.
inline constexpr const char* recentFilesKey = "recentFiles";
inline constexpr int recentFilesKept = 10;
} // namespace Kestrin::StandaloneSettings
