#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <hwy/targets.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace testing_helpers;

namespace
{
    using Values = std::vector<std::pair<const char*, float>>;

    struct Case
    {
        std::string name;
        Values values;
        int blockSize = 512;
        bool stereo = true;
        double seconds = 2.0;
    };

    // Called with both processors before each block, for changes between blocks.
    using BetweenBlocks = std::function<void (TarrowinAudioProcessor&, TarrowinAudioProcessor&, int)>;

    // Noise bursts with silent stretches between them (so tails decay to
    // nothing), an overload now and then, and one NaN and one infinity.
    float inputSample (int channel, int n)
    {
        if (n == 3001 + channel) return std::numeric_limits<float>::quiet_NaN();
        if (n == 9000) return std::numeric_limits<float>::infinity();
        if ((n / 24000) % 2 == 1) return 0.0f;

        const auto hash = (uint32_t) n * 2654435761u + (uint32_t) channel * 40503u;
        const float noise = (float) (hash >> 8) / (float) (1 << 24) * 2.0f - 1.0f;
        return (n / 5000) % 5 == 3 ? noise * 3.0f : noise * 0.3f;
    }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    // Gives both processors the first one's tables and parameters, restored
    // into both, since the tables travel as decimal text.
    void shareState (TarrowinAudioProcessor& from, TarrowinAudioProcessor& to)
    {
        juce::MemoryBlock block;
        from.getStateInformation (block);
        from.setStateInformation (block.getData(), (int) block.getSize());
        to.setStateInformation (block.getData(), (int) block.getSize());
    }

    void expectEnginesAgree (const Case& c, const BetweenBlocks& betweenBlocks = {})
    {
        constexpr double sampleRate = 48000.0;
        TarrowinAudioProcessor reference, chunked;
        reference.useChunkedEngine = false;
        ASSERT_TRUE (chunked.useChunkedEngine) << "the chunked engine is the default";

        for (auto* p : { &reference, &chunked })
        {
            ASSERT_TRUE (useChannels (*p, c.stereo ? 2 : 1));
            p->prepareToPlay (sampleRate, c.blockSize);

            for (const auto& [id, value] : c.values)
                setPlain (*p, id, value);
        }

        shareState (reference, chunked);

        const int channels = c.stereo ? 2 : 1;
        const int total = (int) (c.seconds * sampleRate);
        juce::AudioBuffer<float> bufferR (channels, c.blockSize), bufferC (channels, c.blockSize);
        juce::MidiBuffer midi;

        for (int block = 0, done = 0; done < total; ++block, done += c.blockSize)
        {
            if (betweenBlocks)
                betweenBlocks (reference, chunked, block);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                {
                    bufferR.setSample (ch, i, inputSample (ch, done + i));
                    bufferC.setSample (ch, i, inputSample (ch, done + i));
                }

            reference.processBlock (bufferR, midi);
            chunked.processBlock (bufferC, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_TRUE (sameBits (bufferC.getSample (ch, i), bufferR.getSample (ch, i)))
                        << c.name << ": channel " << ch << " differs at sample " << done + i << " (block " << block
                        << "): " << bufferC.getSample (ch, i) << " vs " << bufferR.getSample (ch, i);
        }

        EXPECT_TRUE (sameBits (chunked.springA.lfoPhase, reference.springA.lfoPhase)) << c.name;
        EXPECT_TRUE (sameBits (chunked.springB.lastOutput, reference.springB.lastOutput)) << c.name;
    }

    // Every test runs once per instruction set the binary dispatches to, not only
    // on the machine's best: each has its own vector code for the cascade, tanh
    // and sine.
    class ChunkedEngine : public ::testing::TestWithParam<int64_t>
    {
    protected:
        void SetUp() override { hwy::SetSupportedTargetsForTest (GetParam()); }
        void TearDown() override { hwy::SetSupportedTargetsForTest (0); }
    };

    // Best first. Under ThreadSanitizer only races matter, and the release and
    // JUCE 8 trees already run every instruction set: the best one is enough there.
    std::vector<int64_t> instructionSets()
    {
        auto targets = hwy::SupportedAndGeneratedTargets();
#if defined(__SANITIZE_THREAD__)
        targets.resize (1);
#endif
        return targets;
    }
}

TEST_P (ChunkedEngine, GivesTheSameBitsAsThePerSampleEngineAtTheDefaults)
{
    for (const int blockSize : { 1, 7, 512, 4096 })
        for (const bool stereo : { true, false })
            expectEnginesAgree ({ "defaults, block " + std::to_string (blockSize) + (stereo ? " stereo" : " mono"),
                                  {}, blockSize, stereo, blockSize == 1 ? 1.0 : 3.0 });
}

TEST_P (ChunkedEngine, GivesTheSameBitsWithEveryParameterAtEitherEnd)
{
    for (const auto& row : ParameterTable::parameters)
        for (const bool top : { false, true })
        {
            const char* id = row.id;
            TarrowinAudioProcessor probe;
            auto& p = parameter (probe, id);
            const float value = p.convertFrom0to1 (top ? 1.0f : 0.0f);
            expectEnginesAgree ({ std::string (id) + (top ? " at the top" : " at the bottom"), { { id, value } } });
        }
}

TEST_P (ChunkedEngine, GivesTheSameBitsForEveryStageCount)
{
    for (const int stages : { 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 255, 256 })
        for (const int blockSize : { 7, 512 })
            expectEnginesAgree ({ std::to_string (stages) + " stages, block " + std::to_string (blockSize),
                                  { { "numStages", (float) stages }, { "resonance", 1.1f }, { "pitch", -7.0f } },
                                  blockSize, true, 1.5 });
}

TEST_P (ChunkedEngine, GivesTheSameBitsWhereDelaysAreTooShortForChunks)
{
    // Tiny and short sizes (per-sample frames, short chunks and a mix of both),
    // a sweep deeper than the delay so it crosses zero, the longest lines, and
    // the shortest density combs.
    const Case cases[] = {
        { "tiny size", { { "width", 0.001f } } },
        { "size 3", { { "width", 3.0f }, { "numStages", 200.0f } } },
        { "size 9, fast sweep", { { "width", 9.0f }, { "lfoDepth", 6.0f }, { "lfoRate", 40.0f } }, 4096 },
        { "sweep deeper than the delay", { { "width", 20.0f }, { "lfoDepth", 50.0f }, { "lfoRate", 3.0f } }, 512, false },
        { "sweep through zero at the lowest pitch", { { "width", 12.0f }, { "lfoDepth", 50.0f }, { "pitch", -24.0f } } },
        { "huge size at the lowest pitch", { { "width", 50000.0f }, { "pitch", -24.0f }, { "lfoDepth", 50.0f } }, 4096, true, 6.0 },
        // Density combs of 25 and 30 samples (frame by frame) and of 35 and 47
        // (in pieces that end between whole registers).
        { "short density combs", { { "densityA", 50.0f }, { "densityB", 60.0f }, { "pitch", 12.0f } } },
        { "density combs just past a run", { { "densityA", 70.0f }, { "densityB", 94.0f }, { "pitch", 12.0f } } },
    };

    for (const auto& c : cases)
        expectEnginesAgree (c);
}

TEST_P (ChunkedEngine, GivesTheSameBitsWhenSettingsAndTablesChangeBetweenBlocks)
{
    const Case everyBlock { "parameters changed every block", {}, 512, true, 4.0 };
    expectEnginesAgree (everyBlock, [] (TarrowinAudioProcessor& r, TarrowinAudioProcessor& c, int block)
    {
        std::mt19937 rng ((unsigned) block);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        for (const auto& row : ParameterTable::parameters)
        {
            const char* id = row.id;
            const float normalised = unit (rng);
            parameter (r, id).setValueNotifyingHost (normalised);
            parameter (c, id).setValueNotifyingHost (normalised);
        }
    });

    const Case restored { "states restored, tables regenerated and prepared again", { { "numStages", 100.0f } },
                          512, true, 4.0 };
    expectEnginesAgree (restored, [] (TarrowinAudioProcessor& r, TarrowinAudioProcessor& c, int block)
    {
        if (block % 40 == 13)
            r.randomiseAllpassCoefficients();

        if (block % 90 == 50)
        {
            r.prepareToPlay (48000.0, 512);
            c.prepareToPlay (48000.0, 512);
        }

        if (block % 25 == 7)
            setPlain (r, "width", (float) (block % 7) * 300.0f + 4.0f);

        shareState (r, c);
    });
}

TEST (BothEngines, ReadBothDrySamplesBeforeWritingWhenLeftAndRightShareABuffer)
{
    // A host may hand over one buffer for both channels. What comes out must be
    // what the right channel gets from separate buffers holding the same input;
    // reading the right dry sample after the left output was written adds the
    // wet left signal to it. A tiny size runs the frames one by one, the default
    // in chunks.
    for (const bool chunkedEngine : { false, true })
        for (const float size : { 500.0f, 0.001f })
        {
            TarrowinAudioProcessor separate, shared;
            separate.useChunkedEngine = shared.useChunkedEngine = chunkedEngine;

            for (auto* p : { &separate, &shared })
            {
                p->prepareToPlay (48000.0, 512);
                setPlain (*p, "width", size);
            }

            shareState (separate, shared);

            juce::AudioBuffer<float> two (2, 512);
            std::vector<float> one (512);
            float* both[] = { one.data(), one.data() };
            juce::AudioBuffer<float> aliased (both, 2, 512);
            juce::MidiBuffer midi;

            for (int block = 0; block < 40; ++block)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const float x = inputSample (0, block * 512 + i);
                    two.setSample (0, i, x);
                    two.setSample (1, i, x);
                    one[(size_t) i] = x;
                }

                separate.processBlock (two, midi);
                shared.processBlock (aliased, midi);

                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (sameBits (one[(size_t) i], two.getSample (1, i)))
                        << (chunkedEngine ? "chunked" : "per-sample") << " engine, size " << size
                        << ": differs at sample " << block * 512 + i;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet, ChunkedEngine, ::testing::ValuesIn (instructionSets()),
                          [] (const ::testing::TestParamInfo<int64_t>& info) { return std::string (hwy::TargetName (info.param)); });
