#include "StateBlock.h"

namespace Kestrin
{
namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!" read little-endian
constexpr int headerSize = 8;

// Far more elements than any state of ours holds, and few enough that the framework's
// recursive XML parser (some 400 bytes of stack a level) stays within even a small host thread's stack.
constexpr int maxElements = 256;

// Refuses, before parsing, text that the framework's XML parser cannot take safely:
// deep nesting exhausts its stack, a processing instruction followed by text sends it
// into an endless loop, and a document type can define entities that expand without
// bound. A state of ours is a declaration and a few plain elements, so the test can be
// blunt: no "<?" after the declaration, no "<!" at all, and a bounded element count
// (an upper bound on the nesting depth, whatever the quoting).
bool isSafeForTheXmlParser (const char* text, const char* end)
{
    while (text < end && std::isspace ((unsigned char) *text))
        ++text;

    if (end - text >= 2 && text[0] == '<' && text[1] == '?')
    {
        const auto* declarationEnd = std::search (text + 2, end, "?>", "?>" + 2);

        if (declarationEnd == end)
            return false;

        text = declarationEnd + 2;
    }

    int elements = 0;

    for (const auto* c = text; c < end; ++c)
    {
        if (*c != '<')
            continue;

        if (c + 1 < end && (c[1] == '?' || c[1] == '!'))
            return false;

        // Every other '<' but a closing tag's may open an element (names need not be ASCII).
        if ((c + 1 == end || c[1] != '/') && ++elements > maxElements)
            return false;
    }

    return true;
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

    return parseXmlSafely (text, length);
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* text, int length)
{
    if (text == nullptr || length <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length)
        || ! isSafeForTheXmlParser (text, text + length))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, length));
}
} // namespace Kestrin
