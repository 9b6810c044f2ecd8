#include "processor/CoefficientText.h"

#include "processor/NumberText.h"

#include <cmath>

namespace CoefficientText
{
    juce::String format (const juce::Array<float>& table)
    {
        juce::StringArray numbers;

        for (const float value : table)
            numbers.add (NumberText::significant ((double) value, 6));

        return numbers.joinIntoString (" ");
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
