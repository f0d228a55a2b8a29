#include "KestrinTheme.h"

#include <BinaryData.h>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace Kestrin::Fonts
{
namespace
{
// JUCE 7 resolves a font whose style flags change by looking its family up among the
// installed fonts, where an embedded face is never found. Presenting the embedded face
// under the bold style lets a bold font keep it.
class BoldStyledTypeface final : public juce::Typeface
{
public:
    explicit BoldStyledTypeface (juce::Typeface::Ptr faceToWrap)
        : juce::Typeface (faceToWrap->getName(), "Bold"), face (std::move (faceToWrap))
    {
    }

    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return face->getStringWidth (text); }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        face->getGlyphPositions (text, glyphs, xOffsets);
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override { return face->getOutlineForGlyph (glyphNumber, path); }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        return face->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

    bool isHinted() const override { return face->isHinted(); }

private:
    juce::Typeface::Ptr face;
};

// JUCE 7 reads the character maps of a face even when FreeType could not open it, and
// crashes; so the data is tried here first, the same way.
bool isLoadableFont (const void* data, size_t size)
{
#if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    auto loadable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;

    if (loadable)
    {
        loadable = face->num_charmaps > 0 && face->family_name != nullptr;
        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return loadable;
#else
    juce::ignoreUnused (data, size);
    return true;
#endif
}
} // namespace

juce::Typeface::Ptr createBoldTypeface (const void* fontFileData, size_t fontFileSize)
{
    if (fontFileData == nullptr || fontFileSize == 0 || ! isLoadableFont (fontFileData, fontFileSize))
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (fontFileData, fontFileSize);

    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    return new BoldStyledTypeface (std::move (face));
}

juce::Font makeBoldFont (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height, juce::Font::bold);

    juce::Font font (typeface);
    font.setHeight (height);
    font.setStyleFlags (juce::Font::bold);
    return font;
}

namespace
{
// The one embedded typeface. Released when JUCE shuts down rather than at static
// destruction, which comes after the framework's leak detector has counted the glyphs
// the typeface still holds.
class EmbeddedTypeface : private juce::DeletedAtShutdown
{
public:
    ~EmbeddedTypeface() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr typeface = createBoldTypeface (BinaryData::OswaldVariableFont_wght_ttf,
                                                             (size_t) BinaryData::OswaldVariableFont_wght_ttfSize);

    JUCE_DECLARE_SINGLETON (EmbeddedTypeface, false)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypeface)
} // namespace

juce::Font getFont (float height)
{
    return makeBoldFont (EmbeddedTypeface::getInstance()->typeface, height);
}
} // namespace Kestrin::Fonts
