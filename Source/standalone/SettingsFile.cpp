#include "SettingsFile.h"

#include "StandaloneSettings.h"
#include "plugin/SmallFile.h"

#include <string_view>

namespace Kestrin
{
namespace
{
// The framework's settings format, which earlier versions of the app wrote.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// Keeps the first `kept` lines of one value in the file's text, before it is parsed: the parser
// takes time growing with the square of a long value's length (30,000 recent files took 30 s).
// A line ends at a written newline (&#10;) or a raw one.
std::string keepFirstLinesOf (std::string text, const std::string& name, int kept)
{
    const auto nameAt = text.find (std::string (nameAttribute) + "=\"" + name + "\"");

    if (nameAt == std::string::npos)
        return text;

    const auto elementEnd = text.find ('>', nameAt);
    const auto valueAt = text.find (std::string (valueAttribute) + "=\"", nameAt);

    if (valueAt == std::string::npos || valueAt > elementEnd)
        return text;

    const auto start = valueAt + std::string_view (valueAttribute).size() + 2;
    const auto end = text.find ('"', start);

    if (end == std::string::npos)
        return text;

    const std::string_view newline ("&#10;");
    int lines = 0;

    for (auto at = start; at < end; ++at)
    {
        const auto length = text[at] == '\n' ? 1 : text.compare (at, newline.size(), newline) == 0 ? newline.size() : 0;

        if (length > 0 && ++lines == kept)
        {
            text.erase (at, end - at);
            break;
        }
    }

    return text;
}

} // namespace

SettingsFile::SettingsFile (const juce::File& fileToUse) : juce::PropertySet (false), file (fileToUse)
{
    load();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

void SettingsFile::load()
{
    if (! file.exists() && ! file.isSymbolicLink())
        return; // a first start

    auto reading = readSmallFile (file, maxFileSize);

    if (reading.problem.isNotEmpty())
    {
        setAside (reading.problem);
        return;
    }

    const auto text = keepFirstLinesOf (reading.data.toString().toStdString(), StandaloneSettings::recentFilesKey,
                                        StandaloneSettings::recentFilesKept);
    const auto document = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (text.data(), (int) text.size()), fileTag);

    if (document == nullptr)
    {
        setAside (reading.data.isEmpty() ? "is empty" : "is damaged (not a settings file of Kestrin's)");
        return;
    }

    for (auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        // A value that is XML itself (the audio set-up) is kept as an element.
        const auto* child = element->getFirstChildElement();
        const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : element->getStringAttribute (valueAttribute);

        getAllProperties().set (name, value);
    }
}

void SettingsFile::setAside (const juce::String& problem)
{
    const auto path = file.getFullPathName();
    const auto target = file.getSiblingFile (file.getFileName() + ".set-aside").getNonexistentSibling (false);

    // A rename never opens the file, so a pipe cannot hold it up.
    if (file.moveFileTo (target))
        report (path + ": " + problem + "; set aside as " + target.getFileName() + ", and Kestrin starts on its defaults");
    else
        report (path + ": " + problem + "; Kestrin starts on its defaults, and could not set the file aside");
}

bool SettingsFile::saveIfNeeded()
{
    stopTimer();

    if (! needsWriting)
        return true;

    juce::XmlElement document (fileTag);
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        if (auto child = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    const auto folder = file.getParentDirectory();
    const auto madeFolder = folder.createDirectory();

    // Written beside it and renamed over it: a failure leaves the last good file.
    if (madeFolder.wasOk() && document.writeTo (file, {}))
    {
        needsWriting = false;
        return true;
    }

    if (! saveFailureSaid)
    {
        saveFailureSaid = true;
        const auto why = madeFolder.failed()         ? "its folder cannot be made: " + madeFolder.getErrorMessage()
                         : ! folder.hasWriteAccess() ? "its folder " + folder.getFullPathName() + " cannot be written to"
                                                     : juce::String ("writing it failed");
        report (file.getFullPathName() + ": cannot save the settings (" + why + "); what changes now is lost when Kestrin quits");
    }

    return false;
}

void SettingsFile::setProblemHandler (std::function<void (const juce::String&)> handler)
{
    onProblem = std::move (handler);

    if (onProblem != nullptr)
    {
        for (const auto& problem : pendingProblems)
            onProblem (problem);

        pendingProblems.clear();
    }
}

void SettingsFile::report (const juce::String& problem)
{
    if (onProblem != nullptr)
        onProblem (problem);
    else
        pendingProblems.add (problem);
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;

    // As the framework's settings file does: changes come in bursts (a drag of a control).
    constexpr int millisecondsBeforeSaving = 3000;
    startTimer (millisecondsBeforeSaving);
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}
} // namespace Kestrin
