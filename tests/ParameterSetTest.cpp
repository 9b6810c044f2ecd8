/*
 * Checks that the processor's parameters follow ParameterTable row by row in kind, id, name, range
 * and default. It then checks exact range ends, the snapping of stepped values to their grid and
 * their clamping at the ends, and where a skewed midpoint lands. Every test makes a fresh
 * TarrowinAudioProcessor and reads or writes values through the helpers plain, setPlain and
 * parameter.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cmath>

using namespace testing_helpers;

namespace
{
    // Plain values come back through the normalised round trip: a few ulps apart.
    void expectClose (float actual, float expected, const std::string& what)
    {
        // The tolerance grows with the value: for an expected 12 it is 12 × 4e-7 + 1e-7 = 4.9e-6,
        // and for an expected 0 it is 1e-7.
        EXPECT_NEAR (actual, expected, std::abs (expected) * 4.0e-7f + 1.0e-7f) << what;
    }
}

// The framework's parameters are made from the table: a host sees each row, in
// its order, as the kind of parameter the row says, with its exact range.
TEST (ParameterSet, HostSeesTheTableInOrderWithItsKindsRangesAndDefaults)
{
    using Kind = ParameterTable::Kind;
    TarrowinAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Asserting the count first keeps the index used in the loop below within the parameter list.
    ASSERT_EQ ((size_t) parameters.size(), ParameterTable::count);

    for (size_t index = 0; index < ParameterTable::count; ++index)
    {
        const auto& row = ParameterTable::parameters[index];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) index]);
        ASSERT_NE (p, nullptr) << row.id;

        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_TRUE (p->isAutomatable()) << row.id;
        EXPECT_EQ (p->getLabel(), "") << row.id;
        // Together these two lines require toggle rows, and only they, to be AudioParameterBool,
        // and integer rows, and only they, to be AudioParameterInt.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.kind == Kind::toggle) << row.id;
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr, row.kind == Kind::integer) << row.id;

        const auto& range = p->getNormalisableRange();
        // These comparisons are exact: the range must hold the very floats the row gives.
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        EXPECT_EQ (range.interval, row.interval) << row.id;
        EXPECT_EQ (range.skew, row.skew) << row.id;
        // The default is checked twice: once as the fresh processor's current plain value, and
        // once by mapping the parameter's normalised default back through its range.
        expectClose (plain (processor, row.id), row.defaultValue, row.id);
        expectClose (range.convertFrom0to1 (p->getDefaultValue()), row.defaultValue, row.id);
    }
}

TEST (ParameterSet, RangeEndsAreExactlyTheDesignedSinglePrecisionValues)
{
    TarrowinAudioProcessor processor;

    struct Case { const char* id; float normalised; double expected; };

    // Each expected double is a value a float holds exactly, so the comparison needs no tolerance.
    for (const auto c : { Case { "resonance", 1.0f, 1.20009994506835938 },
                          Case { "coupling", 1.0f, 3.00099992752075195 },
                          Case { "lfoRate", 1.0f, 100.000099182128906 },
                          Case { "width", 0.0f, 0.00100000004749745131 } })
    {
        parameter (processor, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_EQ ((double) plain (processor, c.id), c.expected) << c.id;
    }
}

TEST (ParameterSet, SteppedParametersSnapToTheirGrid)
{
    TarrowinAudioProcessor processor;

    struct Case { const char* id; float asked, expected; };

    for (const auto c : { Case { "pitch", 3.14159f, 3.14f },
                          Case { "pitch", -23.996f, -24.0f },
                          Case { "pitch", 11.996f, 12.0f },
                          Case { "lfoDepth", 4.3333f, 4.33f },
                          Case { "lfoDepth", 0.004f, 0.0f },
                          Case { "numStages", 77.4f, 77.0f },
                          Case { "numStages", 300.0f, 256.0f },
                          Case { "numStages", -5.0f, 1.0f } })
    {
        setPlain (processor, c.id, c.asked);
        expectClose (plain (processor, c.id), c.expected, std::string (c.id) + " asked " + std::to_string (c.asked));
    }

    // Normalised 0 and 1 must map to the two ends of the numStages range.
    parameter (processor, "numStages").setValueNotifyingHost (0.0f);
    EXPECT_EQ (plain (processor, "numStages"), 1.0f);
    parameter (processor, "numStages").setValueNotifyingHost (1.0f);
    EXPECT_EQ (plain (processor, "numStages"), 256.0f);
}

TEST (ParameterSet, ModDepthSkewGivesTheLowEndMostOfTheTravel)
{
    TarrowinAudioProcessor processor;
    parameter (processor, "lfoDepth").setValueNotifyingHost (0.5f);
    EXPECT_NEAR (plain (processor, "lfoDepth"), 4.96f, 0.005f);
}
