#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host's parameters, made from the parameter table in its order: numbers with their units
// (shown and typed as on the panel), each choice with its own names, switches.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

namespace Kestrin::Parameters
{
struct Spec;
}

// One of them on its own: a wrapper that holds values itself (LV2) sets one to learn the value
// the processor's parameter would hold for the same setting.
std::unique_ptr<juce::RangedAudioParameter> createParameter (const Kestrin::Parameters::Spec& spec);
