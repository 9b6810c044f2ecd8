#pragma once

#include <juce_core/juce_core.h>

enum class PluginFormat { vst3, lv2 };

// Tarrowin's own state bytes inside the state a format's host wrapper saves:
// the VST3 component state, or the chunk the LV2 plugin stores in its state.
// Empty when there is none.
juce::MemoryBlock extractRawState (const juce::MemoryBlock& formatState, PluginFormat format);

// The URI of the plugin that an LV2 bundle folder describes.
juce::String lv2UriInBundle (const juce::File& bundle);
