#include "processor/CoefficientText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace CoefficientText
{
    juce::String format (const juce::Array<float>& table)
    {
        // std::to_chars is the "%g" conversion of the classic locale by definition;
        // stream or printf formatting would follow a locale a host may have set.
        std::string text;

        for (const float value : table)
        {
            char digits[32];
            const auto result = std::to_chars (std::begin (digits), std::end (digits), (double) value,
                                               std::chars_format::general, 6);
            text.append (digits, result.ptr);
            text.push_back (' ');
        }

        return juce::String (text).trimEnd();
    }

    void read (const juce::String& textA, const juce::String& textB,
               juce::Array<float>& tableA, juce::Array<float>& tableB)
    {
        juce::StringArray tokensA, tokensB;
        tokensA.addTokens (textA, " ", "");
        tokensB.addTokens (textB, " ", "");

        const auto setIfFinite = [] (juce::Array<float>& table, int index, const juce::String& token)
        {
            const auto value = (float) token.getDoubleValue();

            if (std::isfinite (value))
                table.set (index, value);
        };

        const int count = juce::jmin (tokensA.size(), tokensB.size(), tableA.size(), tableB.size());

        for (int i = 0; i < count; ++i)
        {
            setIfFinite (tableA, i, tokensA[i]);
            setIfFinite (tableB, i, tokensB[i]);
        }
    }
}
