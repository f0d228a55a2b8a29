/*
 * Gives the path of the settings file, Kestrin.settings, inside the XDG config base folder.
 */
#include "StandaloneSettings.h"

#include "plugin/UserFolders.h"

namespace Kestrin::StandaloneSettings
{
juce::File file()
{
    return xdgBaseFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("Kestrin.settings");
}
} // namespace Kestrin::StandaloneSettings
