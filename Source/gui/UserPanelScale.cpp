#include "UserPanelScale.h"

#include "plugin/PanelScale.h"
#include "plugin/SmallFile.h"
#include "plugin/StateBlock.h"
#include "plugin/UserFolders.h"

namespace Kestrin::UserPanelScale
{
namespace
{
constexpr auto key = "panelScale";
constexpr auto rootTag = "KestrinPanel";
} // namespace

juce::File settingsFile()
{
    return xdgBaseFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("Kestrin").getChildFile ("panel.settings");
}

float load()
{
    // Read as presets are: only a regular file, and only so much of it.
    const auto reading = readSmallFile (settingsFile(), 65536);

    if (reading.problem.isNotEmpty())
        return 1.0f;

    const auto xml = parseXmlSafely (static_cast<const char*> (reading.data.getData()), (int) reading.data.getSize());

    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return 1.0f;

    return PanelScale::parse (xml->getStringAttribute (key)).value_or (1.0f);
}

bool save (float scale)
{
    const auto file = settingsFile();

    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement xml (rootTag);
    xml.setAttribute (key, PanelScale::toText (juce::jlimit (PanelScale::smallest, PanelScale::largest, scale)));
    // writeTo goes through a temporary file, so a reader never sees half a file.
    return xml.writeTo (file);
}
} // namespace Kestrin::UserPanelScale
