#include "StateBlock.h"

namespace Kestrin
{
namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!" read little-endian
constexpr int headerSize = 8;

// Our states are two levels deep; anything near this limit is not ours, and refusing it
// before parsing keeps hostile text from exhausting the recursive parser's stack.
constexpr int maxNestingDepth = 32;

bool startsWith (const char* text, const char* end, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return (size_t) (end - text) >= length && std::memcmp (text, prefix, length) == 0;
}

// An upper bound on element nesting, found without recursion.
bool nestsDeeperThan (const char* text, const char* end, int limit)
{
    int depth = 0;

    auto skipPast = [&] (const char* terminator)
    {
        while (text < end && ! startsWith (text, end, terminator))
            ++text;

        text = std::min (end, text + std::strlen (terminator));
    };

    while (text < end)
    {
        if (*text != '<')
            ++text;
        else if (startsWith (text, end, "<!--"))
            skipPast ("-->");
        else if (startsWith (text, end, "<![CDATA["))
            skipPast ("]]>");
        else if (startsWith (text, end, "<?") || startsWith (text, end, "<!"))
            skipPast (">");
        else if (startsWith (text, end, "</"))
        {
            --depth;
            skipPast (">");
        }
        else
        {
            // An opening tag: its end is the first '>' outside a quoted attribute value.
            char quote = 0;
            char previous = 0;

            for (++text; text < end; ++text)
            {
                if (quote != 0)
                {
                    if (*text == quote)
                        quote = 0;
                }
                else if (*text == '"' || *text == '\'')
                    quote = *text;
                else if (*text == '>')
                    break;

                previous = *text;
            }

            text = std::min (end, text + 1);

            if (previous != '/' && ++depth > limit)
                return true;
        }
    }

    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
        return nullptr;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength < 1)
        return nullptr;

    const auto* text = bytes + headerSize;
    const auto available = std::min (declaredLength, sizeInBytes - headerSize);
    const auto length = (int) (std::find (text, text + available, '\0') - text);

    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (text, length)
        || nestsDeeperThan (text, text + length, maxNestingDepth))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, length));
}
} // namespace Kestrin
