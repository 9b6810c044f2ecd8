#pragma once

#include "processor/TarrowinAudioProcessor.h"

// The plugin's parameters as the command line sees them: by identifier, in their
// own plain units.
namespace ParameterSettings
{
    // One line per parameter of the table: identifier, name, range and default.
    juce::String describe();

    // Sets one parameter from text; returns an error naming the parameter and its
    // range, or an empty string.
    juce::String apply (TarrowinAudioProcessor& processor, const juce::String& id, const juce::String& valueText);
}
