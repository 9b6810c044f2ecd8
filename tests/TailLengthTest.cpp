// The tail the processor reports to hosts: never shorter than the decay the
// engine really makes, infinite where the springs sustain themselves, and free
// to be asked for on any thread.

#include <gtest/gtest.h>

#include "TailProbe.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using testing_helpers::setPlain;

namespace
{
    constexpr double rate = 48000.0;

    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };

    void apply (TarrowinAudioProcessor& processor, const Row& row)
    {
        processor.prepareToPlay (rate, 512);

        for (const auto& [id, value] : row.settings)
            setPlain (processor, id, value);
    }
}

// The settings hosts meet most and every parameter at an end that lengthens or
// shortens the ring: the response is measured well past the reported tail, and
// nothing in it may stand above 90 dB below its loudest after the tail.
TEST (TailLength, IsNeverShorterThanTheMeasuredDecay)
{
    const std::vector<Row> rows = {
        { "defaults", {} },
        { "no feedback, no coupling", { { "resonance", 0.0f }, { "coupling", 0.0f } } },
        { "feedback 0.78, no coupling", { { "resonance", 0.78f }, { "coupling", 0.0f } } },
        { "coupling 1, feedback 0.5", { { "coupling", 1.0f }, { "resonance", 0.5f } } },
        { "size 0.001", { { "width", 0.001f } } },
        { "size 50000", { { "width", 50000.0f } } },
        { "damping 1", { { "damping", 1.0f } } },
        { "damping 0, feedback 0.75", { { "damping", 0.0f }, { "resonance", 0.75f } } },
        { "256 stages, pitch -24", { { "numStages", 256.0f }, { "pitch", -24.0f } } },
        { "256 stages, pitch +12", { { "numStages", 256.0f }, { "pitch", 12.0f } } },
        { "1 stage, density 1000", { { "numStages", 1.0f }, { "densityA", 1000.0f }, { "densityB", 1000.0f } } },
        { "mod 100 Hz, depth 10", { { "lfoRate", 100.0f }, { "lfoDepth", 10.0f } } },
    };

    std::printf ("%-30s %12s %12s\n", "settings", "computed s", "measured s");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TarrowinAudioProcessor processor;
        apply (processor, row);
        const double computed = processor.getTailLengthSeconds();
        ASSERT_TRUE (std::isfinite (computed));

        const auto decay = tail_probe::measure (processor, rate, computed * 1.25 + 1.0);
        std::printf ("%-30s %12.3f %12.3f\n", row.name, computed, decay.seconds);

        EXPECT_GT (decay.loudest, 0.0f);
        EXPECT_GE (computed, decay.seconds);
        EXPECT_EQ (computed, processor.getTailLengthSeconds()) << "the same settings give the same tail";
    }
}

// Each factory preset as it loads: its settings and its own dispersion tables.
TEST (TailLength, IsNeverShorterThanAnyFactoryPresetsDecay)
{
    const auto presets = juce::File (TARROWIN_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.tarrowin");
    ASSERT_GE (presets.size(), 12);

    std::printf ("%-30s %12s %12s\n", "preset", "computed s", "measured s");

    for (const auto& file : presets)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock state;
        ASSERT_TRUE (file.loadFileAsData (state));

        TarrowinAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        const double computed = processor.getTailLengthSeconds();

        // Most presets sit where the bound cannot prove a decay (it reports them
        // infinite); their decay is measured all the same, for the table.
        const auto decay = tail_probe::measure (processor, rate, std::isfinite (computed) ? computed * 1.25 + 1.0 : 30.0);
        std::printf ("%-30s %12.3f %12.3f\n", file.getFileNameWithoutExtension().toRawUTF8(), computed, decay.seconds);
        EXPECT_GE (computed, decay.seconds);
    }
}

// A loop gain of one or more keeps the springs ringing for good: a host that
// stopped calling the plugin would cut them off.
TEST (TailLength, IsInfiniteWhereTheSpringsSustainThemselves)
{
    const std::vector<Row> rows = {
        { "feedback at its top, no coupling", { { "resonance", 1.2001f }, { "coupling", 0.0f }, { "damping", 0.0f } } },
        { "coupling at its top", { { "coupling", 3.001f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TarrowinAudioProcessor processor;
        apply (processor, row);
        EXPECT_EQ (processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());

        const auto decay = tail_probe::measure (processor, rate, 10.0);
        EXPECT_GT (decay.lastSecondPeak, decay.loudest * 0.01f) << "these settings should ring on";
    }
}

// Hosts ask before they prepare the plugin, and after it: the tail follows the
// settings, and the length in seconds follows the rate the delays run at.
TEST (TailLength, FollowsTheSettingsAndTheSampleRate)
{
    TarrowinAudioProcessor processor;
    const double unprepared = processor.getTailLengthSeconds();
    EXPECT_GT (unprepared, 0.0);
    EXPECT_TRUE (std::isfinite (unprepared));

    processor.prepareToPlay (2.0 * 44100.0, 512);
    const double doubled = processor.getTailLengthSeconds();
    EXPECT_LT (doubled, unprepared) << "delays in samples pass twice as fast";

    setPlain (processor, "resonance", 0.9f);
    EXPECT_GT (processor.getTailLengthSeconds(), doubled) << "more feedback rings longer";

    setPlain (processor, "resonance", 1.2001f);
    setPlain (processor, "coupling", 0.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
}

// The length is worked out once per change and kept. Whatever path a change
// takes (a listener hears it, a wrapper stores the plain value behind the
// listeners' backs, new tables, a new rate), no thread is told the old,
// possibly shorter, length: the thread running the blocks hears "infinite"
// until the message thread has caught up, and any other thread (a host's own
// main thread) gets the new length at once.
TEST (TailLength, NoQueryOutrunsAChange)
{
    const auto onAnotherThread = [] (TarrowinAudioProcessor& processor, bool runsTheBlocks) {
        double seconds = 0.0;
        std::thread other ([&] {
            if (runsTheBlocks)
            {
                juce::AudioBuffer<float> buffer (2, 16);
                buffer.clear();
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
            }

            seconds = processor.getTailLengthSeconds();
        });
        other.join();
        return seconds;
    };

    struct Change
    {
        const char* name;
        std::function<void (TarrowinAudioProcessor&)> make;
    };

    const std::vector<Change> changes = {
        { "a parameter through the framework", [] (auto& p) { setPlain (p, "damping", 0.8f); } },
        { "a plain value stored directly", [] (auto& p) { p.valueTreeState.getRawParameterValue ("numStages")->store (256.0f); } },
        { "new tables", [] (auto& p) { p.randomiseAllpassCoefficients(); } },
        { "a new sample rate", [] (auto& p) { p.prepareToPlay (2.0 * rate, 512); } },
    };

    for (const bool runsTheBlocks : { true, false })
        for (const auto& change : changes)
        {
            SCOPED_TRACE (std::string (change.name) + (runsTheBlocks ? ", asked where the blocks run" : ", asked by a host thread"));
            TarrowinAudioProcessor processor;
            processor.prepareToPlay (rate, 512);
            const double before = processor.getTailLengthSeconds();
            EXPECT_EQ (onAnotherThread (processor, runsTheBlocks), before);

            change.make (processor);
            const double outrun = onAnotherThread (processor, runsTheBlocks);
            const double after = processor.getTailLengthSeconds();
            EXPECT_TRUE (std::isfinite (after));
            EXPECT_NE (after, before) << "the change should move the tail";
            EXPECT_EQ (outrun, runsTheBlocks ? std::numeric_limits<double>::infinity() : after);
            EXPECT_EQ (onAnotherThread (processor, runsTheBlocks), after);
        }
}
