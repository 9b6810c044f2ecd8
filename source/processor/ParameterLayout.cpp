#include "TarrowinAudioProcessor.h"

namespace
{
    using Range = juce::NormalisableRange<float>;

    // The framework's short (start, end, default) constructor quietly snaps to a
    // 0.01 grid, which would cut "Feedback" to 1.2 and "Coupling" to 3; the
    // continuous ranges are given explicitly and end exactly where the table says.
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterTable::Parameter& p)
    {
        using Kind = ParameterTable::Kind;
        const juce::ParameterID id { p.id, 0 };

        switch (p.kind)
        {
            case Kind::continuous:
                return std::make_unique<juce::AudioParameterFloat> (id, p.name, Range (p.start, p.end), p.defaultValue);
            case Kind::stepped:
                return std::make_unique<juce::AudioParameterFloat> (id, p.name, Range (p.start, p.end, p.interval, p.skew),
                                                                    p.defaultValue);
            case Kind::integer:
                return std::make_unique<juce::AudioParameterInt> (id, p.name, (int) p.start, (int) p.end, (int) p.defaultValue);
            case Kind::toggle:
                return std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue != 0.0f);
        }

        jassertfalse;
        return {};
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout TarrowinAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& p : ParameterTable::parameters)
        parameters.push_back (makeParameter (p));

    return { parameters.begin(), parameters.end() };
}
