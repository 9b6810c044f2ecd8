#include "ParameterSettings.h"

#include "processor/NumberText.h"

#include <cmath>

namespace ParameterSettings
{
    namespace
    {
        using Kind = ParameterTable::Kind;

        // Seven significant digits: enough for 100.0001, and 500 rather than 500.000031.
        juce::String number (float value) { return NumberText::significant ((double) value, 7); }

        juce::String rangeText (const ParameterTable::Parameter& p)
        {
            if (p.kind == Kind::toggle)
                return "0 or 1 (off or on)";

            return number (p.start) + " to " + number (p.end) + (p.kind == Kind::integer ? ", whole numbers" : "");
        }

        const ParameterTable::Parameter* find (const juce::String& id)
        {
            for (const auto& p : ParameterTable::parameters)
                if (id == p.id)
                    return &p;

            return nullptr;
        }
    }

    juce::String describe()
    {
        juce::String text;

        for (const auto& p : ParameterTable::parameters)
            text << juce::String (p.id).paddedRight (' ', 11) << juce::String (p.name).quoted().paddedRight (' ', 21)
                 << rangeText (p).paddedRight (' ', 28) << "default " << number (p.defaultValue) << "\n";

        return text;
    }

    juce::String apply (TarrowinAudioProcessor& processor, const juce::String& id, const juce::String& valueText)
    {
        const auto* row = find (id);

        if (row == nullptr)
            return "unknown parameter \"" + id + "\" (see --list-params)";

        const auto problem = [&] { return "parameter " + id + " takes " + rangeText (*row) + ", not \"" + valueText + "\""; };
        const auto text = valueText.trim().toLowerCase();
        const bool toggle = row->kind == Kind::toggle;
        double value = 0.0;

        if (toggle && juce::StringArray { "on", "true", "yes" }.contains (text))
            value = 1.0;
        else if (toggle && juce::StringArray { "off", "false", "no" }.contains (text))
            value = 0.0;
        else if (text.isNotEmpty() && text.containsOnly ("0123456789.e+-"))
            value = text.getDoubleValue();
        else
            return problem();

        const auto slack = 1.0e-6 * std::max (1.0, (double) std::abs (row->end));

        if (! std::isfinite (value) || value < row->start - slack || value > row->end + slack)
            return problem();

        if ((row->kind == Kind::integer || toggle) && value != std::floor (value))
            return problem();

        auto& parameter = *processor.valueTreeState.getParameter (row->id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) value));
        return {};
    }
}
