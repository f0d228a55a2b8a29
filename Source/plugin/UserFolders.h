#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// A base folder by the XDG rules: the environment variable's path when it is absolute (a
// relative one is to be ignored), else the fallback below the home folder. For example
// ("XDG_DATA_HOME", ".local/share") or ("XDG_CONFIG_HOME", ".config").
inline juce::File xdgBaseFolder (const char* variable, const char* fallbackInHome)
{
    const auto configured = juce::SystemStats::getEnvironmentVariable (variable, {});
    return juce::File::isAbsolutePath (configured)
               ? juce::File (configured)
               : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackInHome);
}
} // namespace Kestrin
