#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// Reads the XML out of a state block in the framework's container ("VC2!", a
// little-endian length, UTF-8 XML text, a zero byte), or returns null for anything else.
// Unlike a plain parse it reads only inside the block whatever the length field
// claims, and refuses text that is not valid UTF-8 or that the XML parser cannot take safely.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

// The same checks for XML text on its own (a preset file): null for text that is not valid
// UTF-8, that the parser cannot take safely, or that is not one well-formed document.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* text, int length);
} // namespace Kestrin
