/*
 * Turns one CommandHelp into three texts: the plain help, a roff manual page and a bash completion
 * script. Each walks the same sections and options in the same order, so the three always list the
 * same options. GivenOptions records options as a command line names them, so a parser can reject
 * a second value for an option and later list what else was given. printGeneratedHelp routes the
 * hidden build-step arguments to the man page and completion writers.
 */
#include "CommandHelp.h"

namespace Kestrin
{
namespace
{
// Descriptions start at column 32 and lines end by column 98, so option descriptions wrap at 66
// characters.
constexpr int optionColumn = 32;
constexpr int lineWidth = 98;

// Breaks a paragraph into lines of at most `width` characters, at spaces.
juce::StringArray wrap (const juce::String& paragraph, int width)
{
    juce::StringArray lines;
    juce::String line;

    for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", ""))
    {
        // Runs of spaces yield empty tokens, which are skipped so they add no extra spaces.
        if (word.isEmpty())
            continue;

        // A word longer than the width still goes on a line of its own, unbroken; with width 10,
        // "alpha beta gamma" gives "alpha beta" (exactly 10) and "gamma".
        if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
        {
            lines.add (line);
            line.clear();
        }

        line << (line.isEmpty() ? "" : " ") << word;
    }

    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

juce::StringArray paragraphsOf (const juce::String& text)
{
    juce::StringArray paragraphs;
    // A blank line becomes one marker character so addTokens can split on it; trimming and
    // dropping empty strings then remove whitespace and extra blank lines.
    paragraphs.addTokens (text.replace ("\n\n", "\x01"), "\x01", "");
    paragraphs.trim();
    paragraphs.removeEmptyStrings();
    return paragraphs;
}

juce::String wrappedParagraphs (const juce::String& text, int width, const juce::String& indent = {})
{
    juce::StringArray blocks;

    for (const auto& paragraph : paragraphsOf (text))
        blocks.add (indent + wrap (paragraph, width - indent.length()).joinIntoString ("\n" + indent));

    return blocks.joinIntoString ("\n\n") + "\n";
}

juce::String optionHeading (const OptionHelp& option)
{
    auto heading = option.spellings.joinIntoString (", ");

    if (option.takesValue())
        heading << " " << option.valueName;

    return heading;
}

// Text for roff: backslashes and hyphens escaped, no line that a roff request could be mistaken for.
juce::String roff (const juce::String& text)
{
    // Backslashes are escaped first; the other way round, the backslashes added before hyphens
    // would be doubled.
    return text.replace ("\\", "\\e").replace ("-", "\\-");
}

juce::String roffLine (const juce::String& text)
{
    const auto escaped = roff (text);
    // A line starting with '.' or '\'' would be read as a roff request, so the zero-width \& goes
    // in front.
    return (escaped.startsWithChar ('.') || escaped.startsWithChar ('\'') ? "\\&" : "") + escaped;
}

juce::String manOptionHeading (const OptionHelp& option)
{
    juce::StringArray spellings;

    for (const auto& spelling : option.spellings)
        spellings.add ("\\fB" + roff (spelling) + "\\fR");

    auto heading = spellings.joinIntoString (", ");

    if (option.takesValue())
        heading << " \\fI" << roff (option.valueName) << "\\fR";

    return heading;
}

juce::String shellWords (const juce::StringArray& words)
{
    return words.joinIntoString (" ");
}
} // namespace

const OptionHelp* CommandHelp::find (const juce::String& spelling) const
{
    // The first option with that spelling wins, searching the sections in order.
    for (const auto& section : sections)
        for (const auto& option : section.options)
            if (option.spellings.contains (spelling))
                return &option;

    return nullptr;
}

juce::String formatHelp (const CommandHelp& help)
{
    juce::String text;

    for (int i = 0; i < help.usage.size(); ++i)
        text << (i == 0 ? "Usage: " : "       ") << help.program << " " << help.usage[i] << "\n";

    text << "\n" << wrappedParagraphs (help.description, lineWidth);

    for (const auto& section : help.sections)
    {
        text << "\n" << section.title << ":\n";

        for (const auto& option : section.options)
        {
            const auto heading = "  " + optionHeading (option);
            const auto lines = wrap (option.description, lineWidth - optionColumn);
            const juce::String indent = juce::String::repeatedString (" ", optionColumn);

            // A heading of 32 characters or more gets a line of its own, with the description
            // starting on the next at column 32; "  -o, --output-dir DIR" is 22 characters and is
            // padded to 32.
            if (heading.length() >= optionColumn)
                text << heading << "\n" << indent;
            else
                text << heading.paddedRight (' ', optionColumn);

            text << lines.joinIntoString ("\n" + indent) << "\n";
        }

        if (section.note.isNotEmpty())
            text << wrappedParagraphs (section.note, lineWidth, "  ");
    }

    if (help.afterOptions.isNotEmpty())
        text << "\n" << wrappedParagraphs (help.afterOptions, lineWidth);

    text << "\nExit status:\n";

    for (const auto& line : help.exitStatus)
        text << "  " << line << "\n";

    return text;
}

juce::String formatManPage (const CommandHelp& help, const juce::String& version)
{
    const auto paragraphs = [] (const juce::String& text)
    {
        juce::StringArray lines;

        for (const auto& paragraph : paragraphsOf (text))
            lines.add (roffLine (paragraph.replace ("\n", " ")));

        return lines.joinIntoString ("\n.PP\n") + "\n";
    };

    juce::String page;
    // The date field of .TH is left empty; only the program name, section, version and manual
    // title are given.
    page << ".TH " << help.program.toUpperCase().replace ("-", "\\-") << " 1 \"\" \"Kestrin " << version
         << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << roff (help.program) << " \\- " << roffLine (help.summary) << "\n"
         << ".SH SYNOPSIS\n";

    for (int i = 0; i < help.usage.size(); ++i)
        page << (i > 0 ? ".br\n" : "") << "\\fB" << roff (help.program) << "\\fR " << roff (help.usage[i]) << "\n";

    page << ".SH DESCRIPTION\n" << paragraphs (help.description) << ".SH OPTIONS\n";

    for (const auto& section : help.sections)
    {
        page << ".SS " << roffLine (section.title) << "\n";

        for (const auto& option : section.options)
            page << ".TP\n" << manOptionHeading (option) << "\n" << roffLine (option.description) << "\n";

        if (section.note.isNotEmpty())
            page << ".PP\n" << paragraphs (section.note);
    }

    if (help.afterOptions.isNotEmpty())
        page << ".SH NOTES\n" << paragraphs (help.afterOptions);

    page << ".SH \"EXIT STATUS\"\n";

    for (const auto& line : help.exitStatus)
        page << roffLine (line) << "\n.br\n";

    return page;
}

juce::String formatBashCompletion (const CommandHelp& help)
{
    // Bash function names cannot hold hyphens, so "kestrin-render" becomes "_kestrin_render".
    const auto function = "_" + help.program.replaceCharacter ('-', '_');
    juce::StringArray everySpelling, freeValues;
    juce::String cases;

    for (const auto& section : help.sections)
    {
        for (const auto& option : section.options)
        {
            everySpelling.addArray (option.spellings);

            if (! option.takesValue())
                continue;

            if (option.completion == ValueCompletion::nothing)
            {
                freeValues.addArray (option.spellings);
                continue;
            }

            // Each option with something to offer gets a case that fills COMPREPLY from compgen
            // and returns, so the fallback at the end is skipped.
            cases << "        " << option.spellings.joinIntoString ("|") << ")\n            mapfile -t COMPREPLY < <(";

            switch (option.completion)
            {
                case ValueCompletion::choices: cases << "compgen -W \"" << shellWords (option.choices) << "\" -- \"$cur\""; break;
                case ValueCompletion::file: cases << "compgen -f -- \"$cur\""; break;
                // Folders are offered so the user can walk into them, and -X '!*.png' drops every
                // file not ending in .png.
                case ValueCompletion::pngFile: cases << "compgen -d -- \"$cur\"; compgen -f -X '!*.png' -- \"$cur\""; break;
                case ValueCompletion::folder: cases << "compgen -d -- \"$cur\""; break;
                case ValueCompletion::nothing: break;
            }

            cases << ")\n            return\n            ;;\n";
        }
    }

    // Numbers and free text: nothing to offer, but no file names either.
    if (! freeValues.isEmpty())
        cases << "        " << freeValues.joinIntoString ("|") << ")\n            return\n            ;;\n";

    juce::String script;
    // After the case, a word starting with '-' completes to every spelling of every option and
    // anything else to file names.
    script << "# bash completion for " << help.program << "; written by '" << help.program
           << " --print-completion bash' from the options its --help shows.\n"
           << function << "()\n"
           << "{\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
           << "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           << "    COMPREPLY=()\n\n"
           << "    # --name=VALUE: bash splits at the '=' and VALUE completes as after --name VALUE.\n"
           << "    if [[ $cur == = ]]; then\n"
           << "        cur=\n"
           << "    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
           << "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           << "    fi\n\n"
           << "    case $prev in\n"
           << cases << "    esac\n\n"
           << "    if [[ $cur == -* ]]; then\n"
           << "        mapfile -t COMPREPLY < <(compgen -W \"" << shellWords (everySpelling) << "\" -- \"$cur\")\n"
           << "    else\n"
           << "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           << "    fi\n"
           << "}\n"
           << "complete -o filenames -F " << function << " " << help.program << "\n";
    return script;
}

juce::String GivenOptions::add (const OptionHelp& option, const juce::String& spelling)
{
    // The check runs before the option is stored, so the first occurrence never counts as a
    // repeat.
    const bool again = std::find (options.begin(), options.end(), &option) != options.end();
    options.push_back (&option);
    spellings.add (spelling);

    // Only value options are refused when repeated; a flag given twice changes nothing.
    if (again && option.takesValue())
        return spelling + " is given twice";

    return {};
}

juce::StringArray GivenOptions::allBut (const juce::StringArray& ignored) const
{
    juce::StringArray rest;

    for (const auto& spelling : spellings)
        if (! ignored.contains (spelling))
            rest.add (spelling);

    return rest;
}

bool printGeneratedHelp (const juce::StringArray& arguments, const CommandHelp& help, const juce::String& version,
                         juce::String& output, juce::String& error)
{
    // The man page is printed only when asked for alone; any other argument with it is left to the
    // normal parser.
    if (arguments.size() == 1 && arguments[0] == "--print-man-page")
    {
        output = formatManPage (help, version);
        return true;
    }

    // From here on, once --print-completion comes first the arguments are always treated as a
    // generated-help request, even if badly formed, so the caller reports the error instead of
    // parsing them as a render.
    if (arguments.isEmpty() || arguments[0] != "--print-completion")
        return false;

    if (arguments.size() == 2 && arguments[1] == "bash")
        output = formatBashCompletion (help);
    else
        error = "--print-completion takes one shell: bash";

    return true;
}
} // namespace Kestrin
