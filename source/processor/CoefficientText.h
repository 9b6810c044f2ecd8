#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// The text form of a dispersion table inside the saved state: numbers separated
// by single spaces, each in the C "%g" form (six significant digits) whatever
// locale the host has switched to.
namespace CoefficientText
{
    juce::String format (const juce::Array<float>& table);

    // Overwrites table entries from the paired token lists, stopping at the
    // shorter list. Every single space ends a token, so two spaces in a row hold
    // an empty token, which reads as 0. A token that reads as a non-finite
    // number leaves its entry as it was, so nothing from a state can make the
    // springs blow up. The texts come from outside: UTF-8, but otherwise anything.
    void read (std::string_view textA, std::string_view textB,
               juce::Array<float>& tableA, juce::Array<float>& tableB);

    // The value an entry comes back as once saved and restored. Drawn tables are
    // kept at these values, so an instance plays exactly what its saved state
    // will bring back rather than something six digits can't hold.
    float asSaved (float value);
}
