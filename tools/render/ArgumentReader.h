#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Kestrin
{
// Walks a command line the way both tools read it: options as "--name VALUE" or "--name=VALUE",
// a one-letter option also as "-xVALUE" ("-j1"), "-" and anything not starting with "-" as file
// names, and "--" ending the options.
class ArgumentReader
{
public:
    struct Argument
    {
        juce::String text;
        juce::String name; // the option without "=value"; empty for a file name
        std::optional<juce::String> inlineValue;

        bool isOption() const { return name.isNotEmpty(); }
    };

    explicit ArgumentReader (const juce::StringArray& argumentsToRead) : arguments (argumentsToRead) {}

    bool atEnd() const { return index >= arguments.size(); }

    // The next argument; nothing for the "--" that ends the options.
    std::optional<Argument> next()
    {
        const auto text = arguments[index++];

        if (onlyFilesFollow || ! text.startsWithChar ('-') || text == "-")
            return Argument { text, {}, std::nullopt };

        if (text == "--")
        {
            onlyFilesFollow = true;
            return std::nullopt;
        }

        if (! text.startsWith ("--") && text.length() > 2)
            return Argument { text, text.substring (0, 2), text.substring (text[2] == '=' ? 3 : 2) };

        if (text.containsChar ('='))
            return Argument { text, text.upToFirstOccurrenceOf ("=", false, false),
                              text.fromFirstOccurrenceOf ("=", false, false) };

        return Argument { text, text, std::nullopt };
    }

    // The option's value: its "=value", else the next argument; nothing when there is none.
    std::optional<juce::String> valueOf (const Argument& option)
    {
        if (option.inlineValue)
            return option.inlineValue;

        if (atEnd())
            return std::nullopt;

        return arguments[index++];
    }

    // The next `count` arguments, for an option that takes several values; nothing when fewer are left.
    std::optional<juce::StringArray> valuesOf (int count)
    {
        if (arguments.size() - index < count)
            return std::nullopt;

        juce::StringArray values;

        for (int i = 0; i < count; ++i)
            values.add (arguments[index++]);

        return values;
    }

private:
    const juce::StringArray& arguments;
    int index = 0;
    bool onlyFilesFollow = false;
};
} // namespace Kestrin
