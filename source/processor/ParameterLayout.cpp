#include "TarrowinAudioProcessor.h"

namespace
{
    using Range = juce::NormalisableRange<float>;

    // The framework's short (start, end, default) constructor quietly snaps to a
    // 0.01 grid, which would cut "Feedback" to 1.2 and "Coupling" to 3; these
    // ranges are continuous and end exactly where the table says.
    std::unique_ptr<juce::AudioParameterFloat> continuous (const char* id, const char* name,
                                                           float start, float end, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            Range (start, end), defaultValue);
    }

    std::unique_ptr<juce::AudioParameterFloat> stepped (const char* id, const char* name, float start,
                                                        float end, float interval, float skew,
                                                        float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            Range (start, end, interval, skew),
                                                            defaultValue);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout TarrowinAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    namespace def = ParameterDefaults;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (continuous (id::width, "Size", 0.001f, 50000.0f, def::width));
    parameters.push_back (continuous (id::resonance, "Feedback", 0.0f, 1.2001f, def::resonance));
    parameters.push_back (continuous (id::coupling, "Coupling", 0.0f, 3.001f, def::coupling));
    parameters.push_back (continuous (id::damping, "Damping", 0.0f, 1.0f, def::damping));
    parameters.push_back (continuous (id::lfoRate, "Mod Rate", 0.0f, 100.0001f, def::lfoRate));
    parameters.push_back (stepped (id::lfoDepth, "Mod Depth", 0.0f, 50.0f, 0.01f, 0.3f, def::lfoDepth));
    parameters.push_back (continuous (id::wet, "Wet Gain", 0.0f, 1.0f, def::wet));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id::muteDry, 0 },
                                                                      "Mute Dry", def::muteDry));
    parameters.push_back (continuous (id::densityA, "Density A", 50.0f, 1000.0f, def::densityA));
    parameters.push_back (continuous (id::densityB, "Density B", 50.0f, 1000.0f, def::densityB));
    parameters.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id::numStages, 0 },
                                                                     "Dispersion Stages", 1, 256,
                                                                     def::numStages));
    parameters.push_back (stepped (id::pitch, "Pitch", -24.0f, 12.0f, 0.01f, 1.0f, def::pitch));

    return { parameters.begin(), parameters.end() };
}
