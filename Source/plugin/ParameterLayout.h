#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host's parameters, made from the parameter table in its order: numbers with their units
// (shown and typed as on the panel), each choice with its own names, switches.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
