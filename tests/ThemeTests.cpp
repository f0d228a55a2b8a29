/*
 * Checks the editor's theme against fixed expectations: each palette colour's exact ARGB value,
 * the two name strings, the bold font built from the embedded typeface and its fallback, and the
 * embedded PNG images. The images are checked from their raw headers through decoding to chosen
 * pixels. One table of images drives three tests, and the pixel checks pick points whose alpha or
 * brightness the artwork is expected to have.
 */
#include "gui/KestrinTheme.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
TEST (ThemePalette, HoldsTheTwentyTwoColoursInOrderAllOpaque)
{
    // Holds a reference to the theme's own colour constant, so the check reads what the theme
    // defines.
    struct Entry
    {
        const char* name;
        const juce::Colour& colour;
        juce::uint32 argb;
    };

    namespace C = Kestrin::Colors;
    const Entry palette[] {
        { "background", C::background, 0xff0d0d0f },
        { "panelDark", C::panelDark, 0xff151518 },
        { "panelMid", C::panelMid, 0xff1c1c20 },
        { "panelLight", C::panelLight, 0xff252528 },
        { "panelHighlight", C::panelHighlight, 0xff303035 },
        { "accent", C::accent, 0xffff9500 },
        { "accentBright", C::accentBright, 0xffffaa22 },
        { "accentGlow", C::accentGlow, 0xffff6600 },
        { "textBright", C::textBright, 0xffcccccc },
        { "textDim", C::textDim, 0xff666666 },
        { "textLabel", C::textLabel, 0xff888888 },
        { "knobOuter", C::knobOuter, 0xff1a1a1d },
        { "knobMid", C::knobMid, 0xff2a2a2e },
        { "knobInner", C::knobInner, 0xff3a3a40 },
        { "knobHighlight", C::knobHighlight, 0xff4a4a52 },
        { "knobShadow", C::knobShadow, 0xff0a0a0c },
        { "knobPointer", C::knobPointer, 0xff222222 },
        { "metalLight", C::metalLight, 0xffd0d0d8 },
        { "metalMid", C::metalMid, 0xff909098 },
        { "metalDark", C::metalDark, 0xff505058 },
        { "ledOff", C::ledOff, 0xff2a2a2a },
        { "ledOn", C::ledOn, 0xffff9500 },
    };

    // Guards the table itself: a missing or extra row fails here, before any per-colour check
    // runs.
    ASSERT_EQ (std::size (palette), 22u);

    for (const auto& entry : palette)
    {
        SCOPED_TRACE (entry.name);
        EXPECT_EQ (entry.colour.getARGB(), entry.argb);
        // Each entry must be fully opaque.
        EXPECT_EQ (entry.colour.getAlpha(), 0xff);
    }

    // The lit LED must be the same colour as the accent.
    EXPECT_EQ (C::accent, C::ledOn);
}

TEST (ThemeStrings, NameTheMakerAndThePlugin)
{
    EXPECT_EQ (Kestrin::Strings::companyName, "Tarnwick Audio");
    EXPECT_EQ (Kestrin::Strings::pluginName, "Kestrin");
}

TEST (ThemeFont, GivesBoldOswaldOfTheRequestedHeight)
{
    for (auto height : { 9.0f, 12.0f, 14.0f })
    {
        SCOPED_TRACE (height);
        // A width above zero shows the font measures real glyphs rather than only reporting a
        // height.
        const auto font = Kestrin::Fonts::getFont (height);

        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getStyleFlags(), juce::Font::bold);
        EXPECT_EQ (font.getTypefaceName(), "Oswald");
        EXPECT_GT (font.getStringWidthFloat ("KESTRIN"), 0.0f);
    }
}

TEST (ThemeFont, SharesOneTypefaceThatDrawsTheEmbeddedGlyphs)
{
    const auto small = Kestrin::Fonts::getFont (9.0f);
    const auto large = Kestrin::Fonts::getFont (14.0f);

    // Fonts of different heights must share one typeface object, compared by pointer.
    const auto typeface = small.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface.get(), large.getTypefacePtr().get());
    EXPECT_EQ (typeface->getName(), "Oswald");

    // Same metrics as the embedded file loaded directly, not a system fallback face.
    const auto direct = juce::Typeface::createSystemTypefaceFor (BinaryData::OswaldVariableFont_wght_ttf,
                                                                 (size_t) BinaryData::OswaldVariableFont_wght_ttfSize);
    ASSERT_EQ (direct->getName(), "Oswald");
    // The embedded file itself loads as a Regular face, while getFont reports the bold style flag.
    EXPECT_EQ (direct->getStyle(), "Regular");
    // Equal widths at height 14 show getFont uses the embedded face's metrics rather than a
    // substitute face.
    EXPECT_FLOAT_EQ (large.getStringWidthFloat ("SUB GUARD"),
                     juce::Font (direct).withHeight (14.0f).getStringWidthFloat ("SUB GUARD"));

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (large, "K", 0.0f, 0.0f);
    juce::Path outline;
    // A non-empty outline for K shows the glyph can actually be drawn, not only measured.
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());
}

TEST (ThemeFont, FallsBackToAUsableBoldFontWithoutTheTypeface)
{
    const char notAFont[] = "definitely not a TrueType file";
    // createBoldTypeface must return null for data that is not a font, for no data at all, and
    // below for only the first 400 bytes of the real font file.
    EXPECT_EQ (Kestrin::Fonts::createBoldTypeface (notAFont, sizeof (notAFont)), nullptr);
    EXPECT_EQ (Kestrin::Fonts::createBoldTypeface (nullptr, 0), nullptr);
    // A font file cut short after its table directory.
    EXPECT_EQ (Kestrin::Fonts::createBoldTypeface (BinaryData::OswaldVariableFont_wght_ttf, 400), nullptr);

    // With no typeface, makeBoldFont must still give a bold font of the requested height that
    // measures text.
    const auto font = Kestrin::Fonts::makeBoldFont (nullptr, 12.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::bold);
    EXPECT_GT (font.getStringWidthFloat ("MIN"), 0.0f);
}

// One embedded PNG with the width, height and alpha channel it is expected to have.
struct ImageResource
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    bool hasAlpha;
};

// Entries 0 and 2 are the two logos that ShowTheirShapesOnTheRightGround picks by index, so their
// positions matter.
const ImageResource images[] {
    { "kestrinlogo.png", BinaryData::kestrinlogo_png, BinaryData::kestrinlogo_pngSize, 957, 228, true },
    { "background.png", BinaryData::background_png, BinaryData::background_pngSize, 1400, 1100, false },
    { "tarnwick.png", BinaryData::tarnwick_png, BinaryData::tarnwick_pngSize, 855, 192, true },
    { "bolt.png", BinaryData::bolt_png, BinaryData::bolt_pngSize, 100, 100, true },
    { "metaldialinner.png", BinaryData::metaldialinner_png, BinaryData::metaldialinner_pngSize, 231, 231, true },
    { "smalldial.png", BinaryData::smalldial_png, BinaryData::smalldial_pngSize, 816, 819, true },
};

// PNG stores its integers big-endian.
juce::uint32 bigEndian32 (const char* bytes)
{
    return juce::ByteOrder::bigEndianInt (bytes);
}

TEST (ThemeImages, PngHeadersGiveSizeAndChannelLayout)
{
    for (const auto& image : images)
    {
        SCOPED_TRACE (image.name);
        // More than 33 bytes, because the 8-byte signature plus the IHDR chunk's 4-byte length,
        // 4-byte type, 13 data bytes and 4-byte CRC already make 33.
        ASSERT_GT (image.size, 33);
        // After the 8-byte signature and the 4-byte chunk length the chunk type sits at offset 12,
        // with width and height following at 16 and 20.
        EXPECT_EQ (juce::String (image.data + 12, 4), "IHDR");
        EXPECT_EQ (bigEndian32 (image.data + 16), (juce::uint32) image.width);
        EXPECT_EQ (bigEndian32 (image.data + 20), (juce::uint32) image.height);
        EXPECT_EQ (image.data[24], 8);                      // bits per channel
        EXPECT_EQ (image.data[25], image.hasAlpha ? 6 : 2); // 6 = RGBA, 2 = RGB
    }
}

TEST (ThemeImages, DecodeThroughTheImageCacheWithTheirSizeAndFormat)
{
    for (const auto& image : images)
    {
        SCOPED_TRACE (image.name);
        const auto decoded = juce::ImageCache::getFromMemory (image.data, image.size);

        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getWidth(), image.width);
        EXPECT_EQ (decoded.getHeight(), image.height);
        // Images with alpha must decode as ARGB and the rest as RGB, matching colour types 6 and 2
        // in the header test.
        EXPECT_EQ (decoded.getFormat(), image.hasAlpha ? juce::Image::ARGB : juce::Image::RGB);
    }
}

TEST (ThemeImages, LogosBecomeDrawables)
{
    EXPECT_NE (juce::Drawable::createFromImageData (BinaryData::kestrinlogo_png, (size_t) BinaryData::kestrinlogo_pngSize),
               nullptr);
    EXPECT_NE (juce::Drawable::createFromImageData (BinaryData::tarnwick_png, (size_t) BinaryData::tarnwick_pngSize), nullptr);
}

juce::Image decode (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

TEST (ThemeImages, ShowTheirShapesOnTheRightGround)
{
    // Chosen pixels: the transparent grounds, the opaque parts that the editor clips or shows.
    const auto bolt = decode (BinaryData::bolt_png, BinaryData::bolt_pngSize);
    EXPECT_EQ (bolt.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (bolt.getPixelAt (50, 48).getAlpha(), 0xff);
    EXPECT_LT (bolt.getPixelAt (50, 48).getBrightness(), 0.2f); // the socket is dark

    const auto insert = decode (BinaryData::metaldialinner_png, BinaryData::metaldialinner_pngSize);
    EXPECT_EQ (insert.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (insert.getPixelAt (115, 115).getAlpha(), 0xff);
    EXPECT_EQ (insert.getPixelAt (115, 3).getAlpha(), 0xff);      // the disc fills the square
    EXPECT_GT (insert.getPixelAt (60, 60).getBrightness(), 0.5f); // bright steel

    const auto cap = decode (BinaryData::smalldial_png, BinaryData::smalldial_pngSize);
    EXPECT_EQ (cap.getPixelAt (408, 409).getAlpha(), 0xff);
    EXPECT_LT (cap.getPixelAt (408, 409).getBrightness(), 0.15f); // matte black face

    // Both logos must be transparent at the top-left and bottom-right corners.
    for (const auto* logo : { &images[0], &images[2] })
    {
        SCOPED_TRACE (logo->name);
        const auto decoded = decode (logo->data, logo->size);
        EXPECT_EQ (decoded.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (decoded.getPixelAt (decoded.getWidth() - 1, decoded.getHeight() - 1).getAlpha(), 0);
    }

    const auto background = decode (BinaryData::background_png, BinaryData::background_pngSize);
    double sum = 0.0;

    for (int y = 0; y < background.getHeight(); y += 10)
        for (int x = 0; x < background.getWidth(); x += 10)
            sum += background.getPixelAt (x, y).getBrightness();

    // Sampling every tenth pixel of the 1400 by 1100 image gives 140 by 110 = 15400 points, and
    // their mean brightness must stay under 0.12.
    EXPECT_LT (sum / (140.0 * 110.0), 0.12); // near black
}
} // namespace
