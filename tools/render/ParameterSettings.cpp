#include "ParameterSettings.h"

#include "processor/NumberText.h"

#include <cmath>

namespace ParameterSettings
{
    namespace
    {
        // Seven significant digits: enough for 100.0001, and 500 rather than 500.000031.
        juce::String number (float value) { return NumberText::significant ((double) value, 7); }

        bool isBoolean (const juce::RangedAudioParameter& p) { return dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr; }
        bool isInteger (const juce::RangedAudioParameter& p) { return dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr; }

        juce::String rangeText (const juce::RangedAudioParameter& p)
        {
            if (isBoolean (p))
                return "0 or 1 (off or on)";

            const auto& range = p.getNormalisableRange();
            return number (range.start) + " to " + number (range.end) + (isInteger (p) ? ", whole numbers" : "");
        }

        juce::RangedAudioParameter* find (TarrowinAudioProcessor& processor, const juce::String& id)
        {
            for (auto* p : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                    return ranged;

            return nullptr;
        }
    }

    juce::String describe (TarrowinAudioProcessor& processor)
    {
        juce::String text;

        for (auto* p : processor.getParameters())
        {
            auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto defaultValue = ranged.convertFrom0to1 (ranged.getDefaultValue());
            text << ranged.getParameterID().paddedRight (' ', 11) << ranged.getName (64).quoted().paddedRight (' ', 21)
                 << rangeText (ranged).paddedRight (' ', 28) << "default " << number (defaultValue) << "\n";
        }

        return text;
    }

    juce::String apply (TarrowinAudioProcessor& processor, const juce::String& id, const juce::String& valueText)
    {
        auto* parameter = find (processor, id);

        if (parameter == nullptr)
            return "unknown parameter \"" + id + "\" (see --list-params)";

        const auto problem = [&] { return "parameter " + id + " takes " + rangeText (*parameter) + ", not \"" + valueText + "\""; };
        const auto text = valueText.trim().toLowerCase();
        double value = 0.0;

        if (isBoolean (*parameter) && juce::StringArray { "on", "true", "yes" }.contains (text))
            value = 1.0;
        else if (isBoolean (*parameter) && juce::StringArray { "off", "false", "no" }.contains (text))
            value = 0.0;
        else if (text.isNotEmpty() && text.containsOnly ("0123456789.e+-"))
            value = text.getDoubleValue();
        else
            return problem();

        const auto& range = parameter->getNormalisableRange();
        const auto slack = 1.0e-6 * std::max (1.0, (double) std::abs (range.end));

        if (! std::isfinite (value) || value < range.start - slack || value > range.end + slack)
            return problem();

        if ((isInteger (*parameter) || isBoolean (*parameter)) && value != std::floor (value))
            return problem();

        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        return {};
    }
}
