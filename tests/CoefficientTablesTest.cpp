#include <gtest/gtest.h>

#include "TestHelpers.h"

using namespace testing_helpers;

namespace
{
    std::vector<float> table (const juce::Array<float>& values) { return { values.begin(), values.end() }; }

    float shape (int i)
    {
        const float t = (float) i / 255.0f;
        return (t * t) * 0.3f + 0.65f;
    }
}

TEST (CoefficientTables, StartFlatAtPointSeven)
{
    TarrowinAudioProcessor processor;
    EXPECT_EQ (table (processor.springACoeffs), std::vector<float> (256, 0.7f));
    EXPECT_EQ (table (processor.springBCoeffs), std::vector<float> (256, 0.7f));
}

TEST (CoefficientTables, RegenerationFollowsTheRisingShapeWithASmallSpread)
{
    TarrowinAudioProcessor processor;

    for (int round = 0; round < 50; ++round)
    {
        processor.randomiseAllpassCoefficients();
        ASSERT_EQ (processor.springACoeffs.size(), 256);
        ASSERT_EQ (processor.springBCoeffs.size(), 256);

        for (const auto* values : { &processor.springACoeffs, &processor.springBCoeffs })
        {
            for (int i = 0; i < 256; ++i)
            {
                const float v = (*values)[i];
                ASSERT_GE (v, 0.63f) << i;
                ASSERT_LE (v, 0.95f) << i;
                ASSERT_GE (v, shape (i) - 0.02f) << i;
                ASSERT_LE (v, shape (i) + 0.02f) << i;
            }

            ASSERT_LE ((*values)[0], 0.67f);
        }
    }
}

TEST (CoefficientTables, DrawsAlternateBetweenTheTablesFromTheProcessorsGenerator)
{
    TarrowinAudioProcessor processor;
    processor.random.setSeed (42);
    processor.randomiseAllpassCoefficients();

    juce::Random draws (42);

    for (int i = 0; i < 256; ++i)
    {
        const float a = juce::jlimit (0.1f, 0.95f, shape (i) + (draws.nextFloat() * 0.04f - 0.02f));
        const float b = juce::jlimit (0.1f, 0.95f, shape (i) + (draws.nextFloat() * 0.04f - 0.02f));
        ASSERT_EQ (processor.springACoeffs[i], a) << i;
        ASSERT_EQ (processor.springBCoeffs[i], b) << i;
    }
}

TEST (CoefficientTables, EveryRegenerationGivesNewTables)
{
    TarrowinAudioProcessor processor;
    processor.randomiseAllpassCoefficients();
    const auto firstA = table (processor.springACoeffs);
    processor.randomiseAllpassCoefficients();
    EXPECT_NE (table (processor.springACoeffs), firstA);
    EXPECT_NE (table (processor.springACoeffs), table (processor.springBCoeffs));
}

TEST (CoefficientTables, PrepareToPlayReplacesRestoredTables)
{
    TarrowinAudioProcessor processor;
    restore (processor, "<Parameters springACoeffs=\"" + repeated ("0.3", 256) + "\" springBCoeffs=\""
                            + repeated ("0.3", 256) + "\"/>");
    ASSERT_EQ (processor.springACoeffs[100], 0.3f);

    processor.releaseResources();
    processor.prepareToPlay (96000.0, 128);

    EXPECT_EQ (processor.currentSampleRate, 96000.0);
    EXPECT_GE (processor.springACoeffs[100], 0.63f);
    EXPECT_GE (processor.springBCoeffs[100], 0.63f);
}
