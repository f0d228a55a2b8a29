#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Kestrin
{
// What the shell offers after an option that takes a value.
enum class ValueCompletion
{
    nothing, // a number or free text
    choices, // one of `choices`
    file,
    pngFile,
    folder
};

// One option of a tool: how it is spelled, what it takes and what it does. The help text, the
// manual page and the shell completion are all written from these, so they cannot disagree.
struct OptionHelp
{
    OptionHelp (juce::StringArray spellingsToUse, juce::String value, juce::String text,
                ValueCompletion completionToUse = ValueCompletion::nothing, juce::StringArray choicesToUse = {})
        : spellings (std::move (spellingsToUse)), valueName (std::move (value)), description (std::move (text)),
          completion (completionToUse), choices (std::move (choicesToUse))
    {
    }

    juce::StringArray spellings; // "-o", "--output-dir"
    juce::String valueName;      // "DIR"; empty for an option that takes no value
    juce::String description;    // one paragraph, wrapped where it is shown
    ValueCompletion completion = ValueCompletion::nothing;
    juce::StringArray choices;

    bool takesValue() const { return valueName.isNotEmpty(); }
};

struct OptionSection
{
    OptionSection (juce::String titleToUse, std::vector<OptionHelp> optionsToUse, juce::String noteToUse = {})
        : title (std::move (titleToUse)), options (std::move (optionsToUse)), note (std::move (noteToUse))
    {
    }

    juce::String title;
    std::vector<OptionHelp> options;
    juce::String note; // shown after the options
};

struct CommandHelp
{
    juce::String program;
    juce::String summary;     // a line, for the manual's NAME
    juce::StringArray usage;  // what follows the program's name, one form a line
    juce::String description; // paragraphs separated by blank lines
    std::vector<OptionSection> sections;
    juce::String afterOptions;    // paragraphs
    juce::StringArray exitStatus; // one line each, never broken: "2 usage error"

    // The option spelled `spelling`, or nullptr.
    const OptionHelp* find (const juce::String& spelling) const;
};

// The options a command line has given so far. An option that takes a value may be given once:
// a second value would silently win over the first.
class GivenOptions
{
public:
    // Notes an option; "" or "--drive is given twice".
    juce::String add (const OptionHelp& option, const juce::String& spelling);

    // The spellings given, in order, but those of `ignored`.
    juce::StringArray allBut (const juce::StringArray& ignored) const;

private:
    std::vector<const OptionHelp*> options;
    juce::StringArray spellings;
};

juce::String formatHelp (const CommandHelp& help);
juce::String formatManPage (const CommandHelp& help, const juce::String& version);
juce::String formatBashCompletion (const CommandHelp& help);

// Answers the hidden options that build steps use: "--print-man-page" and
// "--print-completion bash". Returns true when the arguments asked for one of them, with
// `output` holding the text or `error` the problem.
bool printGeneratedHelp (const juce::StringArray& arguments, const CommandHelp& help, const juce::String& version,
                         juce::String& output, juce::String& error);
} // namespace Kestrin
