#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets, built into the program from the repository's presets/
// folder: each is a complete saved state (all parameters and both dispersion
// tables), so it sounds the same in every format, with the name and the line
// of description a musician sees. presets/index.txt gives their order, names
// and descriptions; the state files hold the sound.
struct FactoryPreset
{
    juce::String stem;          // the state file's name without ".tarrowin": "amp-spring"
    juce::String name;          // what hosts show: "Amp Spring"
    juce::String description;   // one line on what it is for
    juce::MemoryBlock state;    // the saved state, byte for byte
};

namespace FactoryPresets
{
    // In the index's order. Empty only if the build embedded a broken index,
    // which the build's own tools refuse (see check()).
    const std::vector<FactoryPreset>& all();

    // The preset of that name, compared without regard to letter case; nullptr when none.
    const FactoryPreset* find (const juce::String& name);

    // Each parameter's value as the preset's state holds it, exactly as written,
    // in the parameter table's order; NaN for a parameter the state leaves out.
    // A processor that restores the state holds these only after a trip through
    // each parameter's normalised form (the framework restores values so),
    // which can land an ulp away.
    std::vector<float> parameterValues (const FactoryPreset& preset);

    // "Amp Spring, Surf Drip, ..." for messages.
    juce::String listOfNames();

    // Empty when the embedded index and state files agree (every line names a
    // state file that is there, no name or file twice, no state file left out);
    // otherwise what is wrong. The build's preset tools stop on it.
    juce::String check();
}
