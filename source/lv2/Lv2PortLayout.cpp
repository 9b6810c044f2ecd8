#include "lv2/Lv2PortLayout.h"

#include "processor/ParameterIds.h"

#include <lv2/units/units.h>


namespace
{
    // LV2 names units the parameters do not carry; these are the units the block
    // processing uses them in. Gains and coefficients are plain factors.
    const char* unitOf (const juce::String& id)
    {
        namespace p = ParameterIds;

        const struct { const char* id; const char* unit; } units[] = {
            { p::width, LV2_UNITS__frame },     { p::resonance, LV2_UNITS__coef }, { p::coupling, LV2_UNITS__coef },
            { p::damping, LV2_UNITS__coef },    { p::lfoRate, LV2_UNITS__hz },     { p::lfoDepth, LV2_UNITS__frame },
            { p::wet, LV2_UNITS__coef },        { p::densityA, LV2_UNITS__frame }, { p::densityB, LV2_UNITS__frame },
            { p::pitch, LV2_UNITS__semitone12TET },
        };

        for (const auto& u : units)
            if (id == u.id)
                return u.unit;

        return nullptr;
    }

    // The exact plain value a parameter holds, not one that went through its
    // normalised form and back (which can come out an ulp or two away).
    float exactValue (const juce::RangedAudioParameter& parameter)
    {
        if (auto* f = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
            return f->get();

        if (auto* i = dynamic_cast<const juce::AudioParameterInt*> (&parameter))
            return (float) i->get();

        if (auto* b = dynamic_cast<const juce::AudioParameterBool*> (&parameter))
            return b->get() ? 1.0f : 0.0f;

        return parameter.convertFrom0to1 (parameter.getValue());
    }
}

std::vector<Lv2PortLayout::ControlPort> Lv2PortLayout::describeControls (const juce::AudioProcessor& freshProcessor)
{
    std::vector<ControlPort> ports;

    for (auto* p : freshProcessor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        jassert (parameter != nullptr);

        const auto& range = parameter->getNormalisableRange();
        const bool toggled = parameter->isBoolean();
        const bool integer = ! toggled && dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;

        ports.push_back ({ firstControl + (uint32_t) ports.size(), parameter->getParameterID(),
                           parameter->getName (1024), range.start, range.end, exactValue (*parameter),
                           integer, toggled, unitOf (parameter->getParameterID()) });
    }

    return ports;
}
