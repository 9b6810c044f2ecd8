// Races the audio thread against the writers of the dispersion tables. Run under
// ThreadSanitizer (the CI does) these also prove the handover free of data races.

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace testing_helpers;

namespace
{
    // States written by the racing threads hold flat tables below 0.63, which a
    // regeneration never produces, so a mix of two tables is easy to spot.
    juce::String flatState (float value)
    {
        const auto number = juce::String (value, 3);
        return "<Parameters springACoeffs=\"" + repeated (number, 256) + "\" springBCoeffs=\"" + repeated (number, 256)
             + "\"><PARAM id=\"numStages\" value=\"256\"/><PARAM id=\"pitch\" value=\"0\"/></Parameters>";
    }

    bool isRegenerated (const float* values)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float t = (float) i / 255.0f;
            const float shape = (t * t) * 0.3f + 0.65f;

            if (values[i] < shape - 0.0201f || values[i] > shape + 0.0201f)
                return false;
        }

        return true;
    }

    bool isFlat (const float* values, float value)
    {
        return std::all_of (values, values + 256, [value] (float v) { return v == value; });
    }

    // Either both tables come from one regeneration, or both from one flat state.
    bool isWholePair (const float* a, const float* b)
    {
        return (isRegenerated (a) && isRegenerated (b)) || (a[0] < 0.63f && isFlat (a, a[0]) && isFlat (b, a[0]));
    }

    void runTogether (std::vector<std::function<void()>> jobs)
    {
        std::vector<std::thread> threads;

        for (auto& job : jobs)
            threads.emplace_back (job);

        for (auto& t : threads)
            t.join();
    }
}

TEST (Concurrency, EveryBlockSeesAWholePairOfTables)
{
    TarrowinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 32);
    restore (processor, flatState (0.5f));

    std::atomic<bool> stop { false };
    std::atomic<int> tornBlocks { 0 }, tornSaves { 0 }, blocks { 0 };

    runTogether ({
        [&] // the audio thread
        {
            juce::AudioBuffer<float> buffer (2, 32);
            juce::MidiBuffer midi;

            for (int block = 0; block < 3000; ++block)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                ++blocks;

                if (processor.springA.activeStages == 256
                    && ! isWholePair (processor.springA.stageCoeffs, processor.springB.stageCoeffs))
                    ++tornBlocks;
            }

            stop = true;
        },
        [&] // "Random Allpass" clicks
        {
            while (! stop)
                processor.randomiseAllpassCoefficients();
        },
        [&] // a host restoring states
        {
            for (int i = 0; ! stop; ++i)
                restore (processor, flatState (0.2f + (float) (i % 40) * 0.01f));
        },
        [&] // a host saving states
        {
            while (! stop)
            {
                const auto xml = juce::parseXML (juce::String (stateText (processor)));
                juce::Array<float> a, b;
                a.insertMultiple (0, 0.0f, 256);
                b.insertMultiple (0, 0.0f, 256);

                juce::StringArray tokensA, tokensB;
                tokensA.addTokens (xml->getStringAttribute ("springACoeffs"), " ", "");
                tokensB.addTokens (xml->getStringAttribute ("springBCoeffs"), " ", "");

                for (int i = 0; i < 256; ++i)
                {
                    a.set (i, tokensA[i].getFloatValue());
                    b.set (i, tokensB[i].getFloatValue());
                }

                if (! isWholePair (a.data(), b.data()))
                    ++tornSaves;
            }
        },
    });

    EXPECT_EQ (blocks.load(), 3000);
    EXPECT_EQ (tornBlocks.load(), 0);
    EXPECT_EQ (tornSaves.load(), 0);
}

TEST (Concurrency, AClickRacingPrepareAndRestoreLeavesWholeTables)
{
    TarrowinAudioProcessor processor;

    runTogether ({
        [&] { for (int i = 0; i < 30; ++i) processor.prepareToPlay (44100.0 + i, 256); },
        [&] { for (int i = 0; i < 300; ++i) processor.randomiseAllpassCoefficients(); },
        [&] { for (int i = 0; i < 100; ++i) restore (processor, flatState (0.3f)); },
    });

    EXPECT_TRUE (isWholePair (processor.springACoeffs.data(), processor.springBCoeffs.data()));

    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (isWholePair (processor.springA.stageCoeffs, processor.springB.stageCoeffs));
}
