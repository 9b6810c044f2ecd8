#pragma once

#include <juce_core/juce_core.h>

// The text form of a dispersion table inside the saved state: numbers separated
// by single spaces, each in the C "%g" form (six significant digits) whatever
// locale the host has switched to.
namespace CoefficientText
{
    juce::String format (const juce::Array<float>& table);

    // Overwrites table entries from the paired token lists, stopping at the
    // shorter list. A token that reads as a non-finite number leaves its entry
    // as it was, so nothing from a state can make the springs blow up.
    void read (const juce::String& textA, const juce::String& textB,
               juce::Array<float>& tableA, juce::Array<float>& tableB);
}
