/*
 * Checks that block processing gives the same samples as the per-sample reference model in
 * ReferenceSpring.h, and checks the per-block settings, the wet and dry extremes, and how bad
 * input and odd buffers are handled. expectMatchesReference builds a processor and a model that
 * share the processor's dispersion tables. It feeds both the same generated input block by block,
 * applying one set of settings before each block and switching to the other at the halfway point,
 * and stops at the first sample that differs. apply gives the model the values the processor
 * actually reads, after the parameters have snapped them. The later tests run zero-length blocks
 * to inspect the spring settings that processBlock derives, without producing any audio.
 */
#include <gtest/gtest.h>

#include "ReferenceSpring.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace testing_helpers;

namespace
{
    using Settings = reference::Settings;

    // The fields are in reference::Settings order, the same order apply uses to rebuild a
    // Settings. The second set takes over once half of the samples have been processed.
    const Settings lively { 1500.0f, 1.1f, 0.8f, 0.3f, 2.3f, 7.5f, 0.7f, 0.0f, 180.0f, 411.0f, 64.0f, -5.37f };
    const Settings bright { 321.0f, 0.6f, 2.5f, 0.05f, 40.0f, 0.33f, 0.9f, 1.0f, 50.0f, 1000.0f, 13.0f, 7.0f };

    // Writes the settings into the processor and returns what it will actually
    // read back, after the parameters' own snapping and normalisation.
    Settings apply (TarrowinAudioProcessor& processor, const Settings& s)
    {
        // Only the order of the brace list at the return has to match Settings; these pairs can be
        // set in any order.
        const std::pair<const char*, float> values[] = {
            { "width", s.width }, { "resonance", s.resonance }, { "coupling", s.coupling }, { "damping", s.damping },
            { "lfoRate", s.lfoRate }, { "lfoDepth", s.lfoDepth }, { "wet", s.wet }, { "muteDry", s.muteDry },
            { "densityA", s.densityA }, { "densityB", s.densityB }, { "numStages", s.numStages }, { "pitch", s.pitch },
        };

        for (const auto& [id, value] : values)
            setPlain (processor, id, value);

        // The values are read back after being set, so the model gets whatever snapping or
        // limiting the parameters apply, not the values requested.
        return { plain (processor, "width"), plain (processor, "resonance"), plain (processor, "coupling"),
                 plain (processor, "damping"), plain (processor, "lfoRate"), plain (processor, "lfoDepth"),
                 plain (processor, "wet"), plain (processor, "muteDry"), plain (processor, "densityA"),
                 plain (processor, "densityB"), plain (processor, "numStages"), plain (processor, "pitch") };
    }

    // t starts zeroed, so any entries past values' size stay 0. std::copy does not check bounds,
    // so values must not hold more entries than the table.
    reference::Table copyTable (const juce::Array<float>& values)
    {
        reference::Table t {};
        std::copy (values.begin(), values.end(), t.begin());
        return t;
    }

    // Noise with silent stretches, overloads, and one NaN and one infinity.
    float inputSample (int channel, int n)
    {
        // The NaN lands on sample 777 on the left and 778 on the right, so each channel meets it
        // alone. The infinity hits both channels at 1500.
        if (n == 777 + channel) return std::numeric_limits<float>::quiet_NaN();
        if (n == 1500) return std::numeric_limits<float>::infinity();
        // Every third 2000-sample stretch is silent, for example samples 4000 to 5999, so the
        // tails can decay.
        if ((n / 2000) % 3 == 2) return 0.0f;

        // hash >> 8 keeps 24 bits, which scale to [-1, 1). A value of 0 gives -1.0, and 2^24 - 1
        // gives just under 1.0.
        const auto hash = (uint32_t) (n * 2654435761u + (uint32_t) channel * 40503u);
        const float noise = (float) (hash >> 8) / (float) (1 << 24) * 2.0f - 1.0f;
        // Stretches where (n / 700) % 4 == 1, such as samples 700 to 1399, are scaled by 4 to
        // overload the input. The rest are scaled by 0.5.
        return (n / 700) % 4 == 1 ? noise * 4.0f : noise * 0.5f;
    }

    // Any two NaNs count as equal whatever their payload. Everything else is compared bit for bit,
    // so 0.0 and -0.0 differ.
    bool sameSample (float a, float b)
    {
        return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // Empty blocks are mixed in with real ones. Block size 0 cycles 0, 0, 300, 0, so the run still
    // advances 300 samples at a time.
    std::vector<int> blockSchedule (int blockSize)
    {
        if (blockSize == 0)
            return { 0, 0, 300, 0 };

        return { blockSize, 0, blockSize };
    }

    // Runs the plugin and the reference model side by side and reports the first
    // sample where they differ.
    void expectMatchesReference (double sampleRate, int blockSize, bool stereo, int totalSamples)
    {
        const std::string where = "rate " + std::to_string ((int) sampleRate) + ", block " + std::to_string (blockSize)
                                + (stereo ? ", stereo" : ", mono");

        TarrowinAudioProcessor processor;
        ASSERT_TRUE (useChannels (processor, stereo ? 2 : 1)) << where;

        processor.prepareToPlay (sampleRate, blockSize);
        // The model is built after prepareToPlay because that first call draws the tables; before
        // it they are flat 0.7.
        reference::Processor model (sampleRate, copyTable (processor.springACoeffs), copyTable (processor.springBCoeffs));

        const int channels = stereo ? 2 : 1;
        const auto schedule = blockSchedule (blockSize);
        int done = 0;

        for (size_t block = 0; done < totalSamples; ++block)
        {
            // The schedule cycles through its entries, and the last block is cut short so exactly
            // totalSamples are processed.
            const int n = std::min (schedule[block % schedule.size()], totalSamples - done);
            // Settings are applied before every block, empty ones included. The switch happens at
            // the first block that starts at or past half. For 9000 samples in blocks of 1000,
            // blocks starting at 4000 use lively and the one starting at 5000 uses bright.
            const auto settings = apply (processor, done < totalSamples / 2 ? lively : bright);

            juce::AudioBuffer<float> buffer (channels, n);
            // These copies become the expected output, because model.process overwrites them in
            // place. In mono the model gets null for right, so the right copy goes unused.
            std::vector<float> left ((size_t) n), right ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = inputSample (0, done + i);
                right[(size_t) i] = inputSample (1, done + i);
                buffer.setSample (0, i, left[(size_t) i]);
                if (stereo) buffer.setSample (1, i, right[(size_t) i]);
            }

            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            model.process (settings, left.data(), stereo ? right.data() : nullptr, n);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameSample (buffer.getSample (0, i), left[(size_t) i]))
                    << where << ": left differs at sample " << done + i << ": " << buffer.getSample (0, i)
                    << " vs " << left[(size_t) i];

                if (stereo)
                    ASSERT_TRUE (sameSample (buffer.getSample (1, i), right[(size_t) i]))
                        << where << ": right differs at sample " << done + i;
            }

            done += n;
        }
    }
}

TEST (BlockProcessing, MatchesTheReferenceModelSampleForSample)
{
    // 6 rates × 6 block sizes × 2 layouts gives 72 runs of 9000 samples each.
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const int blockSize : { 0, 1, 31, 512, 1000, 4096 })
            for (const bool stereo : { true, false })
                expectMatchesReference (rate, blockSize, stereo, 9000);
}

TEST (BlockProcessing, MatchesTheReferenceAcrossTheDelayLineWrapAround)
{
    // More than 250000 samples, so the main line's ring wraps several times.
    expectMatchesReference (48000.0, 4096, true, 800000);
}

TEST (BlockProcessing, AnEmptyBlockStillAppliesTheBlockSettings)
{
    // No prepareToPlay is called: an empty block must still derive the spring settings even before
    // the delay lines have storage.
    TarrowinAudioProcessor processor;
    setPlain (processor, "pitch", -24.0f);
    setPlain (processor, "damping", 0.7f);
    setPlain (processor, "lfoDepth", 2.0f);
    setPlain (processor, "width", 100.0f);
    setPlain (processor, "densityA", 600.0f);
    setPlain (processor, "densityB", 100.0f);

    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Pitch -24 scales lengths by 4 (2^(24/12)). Damping gains (4 - 1) × 0.15 = 0.45, limited to
    // 0.99; if damping reads back as 0.7, the sum 1.15 becomes 0.99.
    const float dampingAt4 = juce::jlimit (0.0f, 0.99f, (4.0f - 1.0f) * 0.15f + plain (processor, "damping"));
    EXPECT_EQ (processor.springA.dampingCoeff, dampingAt4);
    EXPECT_EQ (processor.springB.dampingCoeff, dampingAt4);
    EXPECT_EQ (processor.springA.modDepth, plain (processor, "lfoDepth") * 4.0f);
    EXPECT_EQ (processor.springA.baseDelay, plain (processor, "width") * 4.0f);
    // Spring B's base length is the width times 1.015 before the pitch factor.
    EXPECT_EQ (processor.springB.baseDelay, (plain (processor, "width") * 1.015f) * 4.0f);
    EXPECT_EQ (processor.springA.densityDelay.getDelay(), 2000.0f) << "600 at four times the length hits the limit";
    EXPECT_EQ (processor.springB.densityDelay.getDelay(), plain (processor, "densityB") * 4.0f);
    // numStages is left alone, and the test expects its default to give 32 active stages.
    EXPECT_EQ (processor.springA.activeStages, 32);
}

TEST (BlockProcessing, TiltSplitsAtHalfTheCascade)
{
    // At -24 semitones with the flat 0.7 tables: 0.94 up to half the stages, 0.985
    // (limited from 1.0) above it.
    for (const int stages : { 1, 2, 3, 32, 255, 256 })
    {
        TarrowinAudioProcessor processor;
        setPlain (processor, "pitch", -24.0f);
        setPlain (processor, "numStages", (float) stages);

        juce::AudioBuffer<float> buffer (2, 0);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        ASSERT_EQ (processor.springA.activeStages, stages);

        for (int i = 0; i < stages; ++i)
        {
            // Integer division sets the split. For 3 stages, stages / 2 = 1, so stages 0 and 1 get
            // 0.7 + 3 × 0.08 = 0.94 and stage 2 gets 0.985. For 1 stage, only stage 0 exists and
            // it gets 0.94.
            const float expected = i <= stages / 2 ? 3.0f * 0.08f + 0.7f : 0.985f;
            ASSERT_EQ (processor.springA.stageCoeffs[i], expected) << stages << " stages, stage " << i;
            ASSERT_EQ (processor.springB.stageCoeffs[i], expected) << stages << " stages, stage " << i;
        }
    }
}

TEST (BlockProcessing, PitchZeroUsesTheTablesAsTheyAre)
{
    TarrowinAudioProcessor processor;
    // prepareToPlay draws random tables, so the test compares against the tables themselves rather
    // than the flat 0.7.
    processor.prepareToPlay (44100.0, 64);
    setPlain (processor, "numStages", 256.0f);

    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 256; ++i)
    {
        // At pitch 0 the only change to a table entry is the 0.985 limit.
        ASSERT_EQ (processor.springA.stageCoeffs[i], std::min (processor.springACoeffs[i], 0.985f)) << i;
        ASSERT_EQ (processor.springB.stageCoeffs[i], std::min (processor.springBCoeffs[i], 0.985f)) << i;
    }
}

TEST (BlockProcessing, WetZeroGivesSilenceOrTheDrySignal)
{
    for (const bool muted : { true, false })
    {
        TarrowinAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        setPlain (processor, "wet", 0.0f);
        setPlain (processor, "muteDry", muted ? 1.0f : 0.0f);

        juce::AudioBuffer<float> buffer (2, 256);

        for (int i = 0; i < 256; ++i)
        {
            buffer.setSample (0, i, inputSample (0, i));
            // The right channel is halved so a swapped or mixed channel shows up as a difference.
            buffer.setSample (1, i, inputSample (1, i) * 0.5f);
        }

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int i = 0; i < 256; ++i)
        {
            // The first 256 input samples hold no NaN or infinity, so exact equality is
            // meaningful.
            EXPECT_EQ (buffer.getSample (0, i), muted ? 0.0f : inputSample (0, i)) << i;
            EXPECT_EQ (buffer.getSample (1, i), muted ? 0.0f : inputSample (1, i) * 0.5f) << i;
        }
    }
}

TEST (BlockProcessing, NanInputDoesNotStickInTheSprings)
{
    TarrowinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "width", 50.0f);
    setPlain (processor, "muteDry", 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // An impulse at sample 0 starts the tail before the NaN arrives at sample 10 on the left only.
    // After the first block the input is silence, so later output is the tail alone.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());

    juce::MidiBuffer midi;
    float energy = 0.0f;

    for (int block = 0; block < 20; ++block)
    {
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block << " sample " << i;
                energy += std::abs (buffer.getSample (ch, i));
            }

        buffer.clear();
    }

    // A total above 1 shows the springs were not just silenced to get rid of the NaN.
    EXPECT_GT (energy, 1.0f) << "the reverb still rings after the bad sample";
}

TEST (BlockProcessing, NonFiniteParameterValuesFromAHostDoNotCrashOrPoisonTheSound)
{
    TarrowinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // setValue bypasses the host's normal notification path and puts NaN into every parameter
    // before the next block reads them.
    for (auto* p : processor.getParameters())
        p->setValue (std::numeric_limits<float>::quiet_NaN());

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;

    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 128; ++i)
        {
            buffer.setSample (0, i, inputSample (0, i));
            // The right channel reads from sample 1000 onward, which falls in the overloaded
            // 700-to-1399 stretch.
            buffer.setSample (1, i, inputSample (1, i + 1000));
        }

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

TEST (BlockProcessing, MonoLayoutWritesOnlyTheFirstChannelButRunsBothSprings)
{
    TarrowinAudioProcessor processor;
    ASSERT_TRUE (useChannels (processor, 1));
    processor.prepareToPlay (48000.0, 64);

    // A wider buffer than the layout: the extra channel is left alone.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);

    for (int i = 0; i < 64; ++i)
        buffer.setSample (1, i, 0.25f);

    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
        processor.processBlock (buffer, midi);

    // The extra channel keeps its 0.25 across all 20 blocks, so the mono path never writes to it.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (1, i), 0.25f);

    // A nonzero last output shows spring B still ran on the mono input.
    EXPECT_NE (processor.springB.lastOutput, 0.0f);
}

TEST (BlockProcessing, AShortBufferFromAHostIsNotWrittenPast)
{
    TarrowinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    // A one-channel and a zero-channel buffer against the stereo default layout. The processor
    // must not write to channels the buffer does not have.
    juce::AudioBuffer<float> single (1, 64);
    juce::AudioBuffer<float> none (0, 64);
    single.clear();
    single.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;

    processor.processBlock (single, midi);
    processor.processBlock (none, midi);

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (single.getSample (0, i)));
}
