#pragma once

#include <juce_core/juce_core.h>

#include "processor/ParameterTable.h"

#include <cstdint>
#include <vector>

// The LV2 plugin's ports: stereo audio in and out, then one input control port
// per parameter, in the parameter table's order, then the notification output.
// New ports only ever go after the last. Hosts store port symbols and indices
// in their sessions, so this layout is a stored format.
namespace Lv2PortLayout
{
    inline constexpr uint32_t audioInputs[] = { 0, 1 };
    inline constexpr uint32_t audioOutputs[] = { 2, 3 };
    inline constexpr uint32_t firstControl = 4;
    inline constexpr int controlCount = (int) ParameterTable::count;

    // An atom output after every other port, for notices to the host (the state
    // changed); hosts may leave it unconnected.
    inline constexpr uint32_t notifyOutput = firstControl + (uint32_t) controlCount;

    struct ControlPort
    {
        uint32_t index;
        juce::String symbol;      // the parameter's identifier
        juce::String name;        // the parameter's display name
        float minimum, maximum, defaultValue;
        bool integer, toggled;
        const char* unit;         // an LV2 units URI, or nullptr
    };

    // One port per row of the parameter table.
    std::vector<ControlPort> describeControls();
}
