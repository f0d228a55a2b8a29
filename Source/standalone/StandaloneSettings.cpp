#include "StandaloneSettings.h"

#include "plugin/UserFolders.h"

namespace Kestrin::StandaloneSettings
{
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kestrin";
    options.filenameSuffix = ".settings";
    // An absolute folder: the framework's own choice on Linux is always ~/.config.
    options.folderName = xdgBaseFolder ("XDG_CONFIG_HOME", ".config").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::File file()
{
    return options().getDefaultFile();
}
} // namespace Kestrin::StandaloneSettings
