#include <gtest/gtest.h>

#include "dsp/LinearDelayLine.h"

#include <hwy/targets.h>
#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <random>

namespace
{
    using FrameworkLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    // Delays that hit the interesting places: below 0, exactly 0, fractions just
    // under and over whole numbers, the maximum and beyond it.
    float pickDelay (std::mt19937& rng, int maximum)
    {
        std::uniform_int_distribution<int> kind (0, 7);
        std::uniform_real_distribution<float> anywhere (-3.0f, (float) maximum + 3.0f);
        std::uniform_int_distribution<int> whole (0, maximum);

        switch (kind (rng))
        {
            case 0: return 0.0f;
            case 1: return (float) maximum;
            case 2: return (float) whole (rng);
            case 3: return -1.0f; // keeps the current delay
            case 4: return std::nextafter ((float) whole (rng), 0.0f);
            case 5: return (float) maximum + 0.5f;
            default: return anywhere (rng);
        }
    }
}

TEST (LinearDelayLine, ReadsExactlyWhatTheFrameworkDelayLineReads)
{
    // Both orders of use: the main line pushes before it reads, the density line
    // reads before it pushes (and so, below a delay of 1, reads the slot about
    // to be overwritten). Thousands of steps wrap the small rings many times.
    for (const int maximum : { 0, 1, 2, 3, 4, 17, 2000 })
        for (const bool pushFirst : { true, false })
        {
            FrameworkLine framework (maximum);
            framework.prepare ({ 48000.0, 512, 1 });
            LinearDelayLine ours (maximum);
            ASSERT_EQ (ours.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples()) << maximum;

            std::mt19937 rng ((unsigned) maximum * 2u + (pushFirst ? 1u : 0u));
            std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
            const int maxDelay = framework.getMaximumDelayInSamples();

            for (int step = 0; step < 3 * (maxDelay + 4) + 5000; ++step)
            {
                const float x = step % 97 == 5 ? -0.0f : signal (rng);

                if (step % 13 == 0)
                {
                    const float d = std::max (0.0f, pickDelay (rng, maxDelay));
                    framework.setDelay (std::min (d, (float) maxDelay)); // the framework asserts beyond it
                    ours.setDelay (std::min (d, (float) maxDelay));
                }

                if (step == 1234)
                {
                    framework.reset();
                    ours.reset();
                }

                if (pushFirst)
                {
                    framework.pushSample (0, x);
                    ours.pushSample (x);
                }

                const float d = std::min (pickDelay (rng, maxDelay), (float) maxDelay);
                const float expected = framework.popSample (0, d);
                const float actual = ours.popSample (d);

                ASSERT_TRUE (sameBits (actual, expected))
                    << "maximum " << maximum << (pushFirst ? ", push first" : ", read first") << ", step " << step
                    << ", delay " << d << ": " << actual << " vs " << expected;
                ASSERT_TRUE (sameBits (ours.getDelay(), framework.getDelay())) << step;

                if (! pushFirst)
                {
                    framework.pushSample (0, x);
                    ours.pushSample (x);
                }
            }
        }
}

TEST (LinearDelayLine, DelaysBeyondEitherEndAreClampedLikeTheFramework)
{
    for (const float asked : { -5.0f, -0.0f, 2000.0f, 2000.5f, 1.0e9f })
    {
        FrameworkLine framework (2000);
        LinearDelayLine ours (2000);

        framework.setDelay (asked >= 0.0f && asked <= 2000.0f ? asked : (asked < 0.0f ? 0.0f : 2000.0f));
        ours.setDelay (asked);

        EXPECT_EQ (ours.getDelay(), framework.getDelay()) << asked;
    }
}

TEST (LinearDelayLine, AChunkReadBeforeItsPushesMatchesStepByStepUse)
{
    // The block engine reads a whole chunk before pushing it; that is the same
    // as alternating push and read as long as every read reaches back past the
    // chunk's own pushes.
    constexpr int chunk = 64;
    LinearDelayLine stepwise (300), chunked (300);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    std::uniform_real_distribution<float> farEnough ((float) chunk + 0.5f, 300.0f);

    for (int round = 0; round < 40; ++round)
    {
        float inputs[chunk], delays[chunk], expected[chunk];

        for (int k = 0; k < chunk; ++k)
        {
            inputs[k] = signal (rng);
            delays[k] = round % 3 == 0 ? (float) (k + 1) : farEnough (rng); // the shortest legal reads too
            stepwise.pushSample (inputs[k]);
            expected[k] = stepwise.popSample (delays[k]);
        }

        for (int k = 0; k < chunk; ++k)
            ASSERT_TRUE (sameBits (chunked.popSample (delays[k]), expected[k])) << "round " << round << ", " << k;

        for (int k = 0; k < chunk; ++k)
            chunked.pushSample (inputs[k]);
    }
}

TEST (LinearDelayLine, ReadsOfARunGiveTheBitsOfReadsOneByOneOnEveryInstructionSet)
{
    // Runs longer than the ring (so the read position wraps inside them), delays
    // that stay put (whole registers read as one run of slots), that creep and
    // that jump (gathered), and the largest delay, whose second slot wraps.
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);

        for (const int maximum : { 2, 17, 300 })
        {
            LinearDelayLine oneByOne (maximum), run (maximum);
            std::mt19937 rng ((unsigned) maximum);
            std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
            std::uniform_real_distribution<float> anywhere (0.0f, (float) maximum);
            std::uniform_int_distribution<int> length (0, 3 * maximum + 40);

            for (int round = 0; round < 200; ++round)
            {
                const int count = length (rng);
                std::vector<float> delays ((size_t) count), expected ((size_t) count), actual ((size_t) count);
                const float start = anywhere (rng);

                for (int j = 0; j < count; ++j)
                {
                    const float creeping = std::min ((float) maximum, start + 0.01f * (float) j);
                    delays[(size_t) j] = round % 4 == 0 ? start : round % 4 == 1 ? creeping
                                       : round % 4 == 2 ? anywhere (rng) : (float) maximum;
                }

                const bool atCurrentDelay = round % 5 == 4;

                for (int j = 0; j < count; ++j)
                    expected[(size_t) j] = oneByOne.popSample (atCurrentDelay ? -1.0f : delays[(size_t) j]);

                if (atCurrentDelay)
                    run.popSamplesAtCurrentDelay (actual.data(), count);
                else
                    run.popSamples (delays.data(), actual.data(), count);

                for (int j = 0; j < count; ++j)
                    ASSERT_TRUE (sameBits (actual[(size_t) j], expected[(size_t) j]))
                        << hwy::TargetName (target) << ", maximum " << maximum << ", round " << round << ", read " << j;

                ASSERT_TRUE (sameBits (run.getDelay(), oneByOne.getDelay())) << round;

                for (int j = 0; j < count + round % 3; ++j)
                {
                    const float x = signal (rng);
                    oneByOne.pushSample (x);
                    run.pushSample (x);
                }
            }
        }
    }

    hwy::SetSupportedTargetsForTest (0);
}
