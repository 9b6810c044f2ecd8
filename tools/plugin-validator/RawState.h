#pragma once

#include "PluginLocator.h"

// Tarrowin's own state bytes inside the state a format's host wrapper saves:
// the VST3 component state, or the chunk the LV2 plugin stores in its state.
// Empty when there is none.
juce::MemoryBlock extractRawState (const juce::MemoryBlock& formatState, PluginFormat format);
