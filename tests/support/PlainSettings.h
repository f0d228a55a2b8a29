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
} // namespace KestrinTest
