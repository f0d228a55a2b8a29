#pragma once

#include <juce_core/juce_core.h>

// The panel size that new editors open at, one for the user across hosts and the app:
// "panelScale" in $XDG_CONFIG_HOME/Kestrin/panel.settings (~/.config when unset).
namespace Kestrin::UserPanelScale
{
juce::File settingsFile();

// 1 when the file is missing, unreadable or holds no usable size.
float load();

// Replaces the file whole (written beside it, then renamed); false when it cannot be written.
bool save (float scale);
} // namespace Kestrin::UserPanelScale
