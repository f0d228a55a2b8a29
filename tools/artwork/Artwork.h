#pragma once

#include "ArtworkKit.h"

// The editor's six images, and the application's icon. Each function draws one at its final pixel size; all noise is seeded,
// so the same build draws the same pixels every time.
namespace Artwork
{
juce::Image drawProductLogo (const Lettering& lettering);  // kestrinlogo.png
juce::Image drawMakerLogo (const Lettering& lettering);    // tarnwick.png
juce::Image drawBackground();                              // background.png
juce::Image drawBolt();                                    // bolt.png
juce::Image drawMetalInsert();                             // metaldialinner.png
juce::Image drawSmallKnobCap (const Lettering& lettering); // smalldial.png

// The application's icon: the logo's emblem alone, filling a square of `size` pixels.
juce::Image drawAppIcon (int size);
} // namespace Artwork
