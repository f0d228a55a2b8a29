#pragma once

#include "plugin/PanelTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where the panel table's places go in the panel's 700 x 620 base coordinates: each band lays
// its columns side by side, and each column stacks its places under the band's line.
namespace Kestrin::PanelLayout
{
inline constexpr int width = 700;
inline constexpr int height = 620;

using Bounds = std::array<juce::Rectangle<int>, std::size (Panel::places)>;

// The bounds of every place, in the order of Panel::places. A choice's size depends on how many
// choices it has, so that is asked of the parameter table.
Bounds placeAll();

// A choice control's parts inside its place: the caption, one button per choice, and for a
// selector the frame drawn round them.
struct ChoiceParts
{
    juce::Rectangle<int> caption, frame;
    juce::Array<juce::Rectangle<int>> buttons;
};

ChoiceParts layOutChoice (Panel::Control, juce::Rectangle<int> place, int numChoices);
} // namespace Kestrin::PanelLayout
