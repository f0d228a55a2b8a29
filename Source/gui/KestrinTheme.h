#pragma once

#include "plugin/ProductInfo.h"

#include <juce_graphics/juce_graphics.h>

// The editor's visual vocabulary: palette, names and the embedded font.
namespace Kestrin
{
namespace Colors
{
// Every entry is opaque; drawing code derives translucent shades with withAlpha().
inline const juce::Colour background { 0xff0d0d0fu };
inline const juce::Colour panelDark { 0xff151518u };
inline const juce::Colour panelMid { 0xff1c1c20u };
inline const juce::Colour panelLight { 0xff252528u };
inline const juce::Colour panelHighlight { 0xff303035u };
inline const juce::Colour accent { 0xffff9500u };
inline const juce::Colour accentBright { 0xffffaa22u };
inline const juce::Colour accentGlow { 0xffff6600u };
inline const juce::Colour textBright { 0xffccccccu };
inline const juce::Colour textDim { 0xff666666u };
inline const juce::Colour textLabel { 0xff888888u };
inline const juce::Colour knobOuter { 0xff1a1a1du };
inline const juce::Colour knobMid { 0xff2a2a2eu };
inline const juce::Colour knobInner { 0xff3a3a40u };
inline const juce::Colour knobHighlight { 0xff4a4a52u };
inline const juce::Colour knobShadow { 0xff0a0a0cu };
inline const juce::Colour knobPointer { 0xff222222u };
inline const juce::Colour metalLight { 0xffd0d0d8u };
inline const juce::Colour metalMid { 0xff909098u };
inline const juce::Colour metalDark { 0xff505058u };
inline const juce::Colour ledOff { 0xff2a2a2au };
inline const juce::Colour ledOn { 0xffff9500u };
} // namespace Colors

namespace Strings
{
inline const juce::String companyName { Product::company };
inline const juce::String pluginName { "Kestrin" };
} // namespace Strings

namespace Fonts
{
/** The embedded Oswald face as a bold font of the given height. Every call returns a new
        font; all of them share one typeface, created on the first call. */
juce::Font getFont (float height);

/** Loads a font file as a typeface that carries the bold style, or returns nullptr when the
        data is not a usable font. */
juce::Typeface::Ptr createBoldTypeface (const void* fontFileData, size_t fontFileSize);

/** A font of the given height whose style flags are exactly bold, drawn with the typeface;
        with a null typeface, the system's default bold sans-serif. */
juce::Font makeBoldFont (const juce::Typeface::Ptr& typeface, float height);
} // namespace Fonts
} // namespace Kestrin
