#pragma once

#include "plugin/PluginProcessor.h"

namespace KestrinTest
{
// One parameter at a plain value in its own unit, for tables of settings.
struct PlainSetting
{
    const char* id;
    float plain;
};

// What a host does when it moves a parameter.
inline void setPlain (KestrinAudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A quality alone as it plays: a live one from the quality choice, rendered as it plays (so that
// no other quality's latency counts); one for renders only (Ultra) as the render quality while the
// processor renders offline, live at Standard.
inline void playQuality (KestrinAudioProcessor& processor, Quality quality)
{
    const bool live = (int) quality < numLiveQualities;
    setPlain (processor, Kestrin::Parameters::ID::quality, live ? (float) quality : 0.0f);
    setPlain (processor, Kestrin::Parameters::ID::renderQuality,
              (float) (live ? Kestrin::RenderQualities::asQuality : Kestrin::RenderQualities::top));
    processor.setNonRealtime (! live);
}
} // namespace KestrinTest
