// Proves that block processing never allocates, never takes a lock and never
// enters the kernel (see RealtimeHooks.h for how).

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "TestHelpers.h"

#include "RealtimeHooks.h"

#include <mutex>

using realtime_hooks::allocations;
using realtime_hooks::locks;
using realtime_hooks::onAudioPath;
using realtime_hooks::runWithoutSystemCalls;

namespace
{
    struct Rig
    {
        // The defaults run the chunked engine throughout; a tiny size makes
        // every frame fall back to the per-sample one.
        Rig (bool stereo, float stages, float size = 500.0f)
        {
            testing_helpers::useChannels (processor, stereo ? 2 : 1);
            processor.prepareToPlay (48000.0, 512);
            testing_helpers::setPlain (processor, "numStages", stages);
            testing_helpers::setPlain (processor, "width", size);
            buffer.setSize (stereo ? 2 : 1, 512);
        }

        // Every block sees fresh tables, so the handover's swap is exercised too.
        void processBlocks (int count)
        {
            for (int block = 0; block < count; ++block)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, (float) ((i * 7 + block + ch) % 13) / 13.0f - 0.5f);

                onAudioPath = true;
                processor.processBlock (buffer, midi);
                onAudioPath = false;

                processor.randomiseAllpassCoefficients();
            }
        }

        TarrowinAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    struct Setting { float stages, size; };

    for (const auto setting : { Setting { 32.0f, 500.0f }, Setting { 256.0f, 500.0f }, Setting { 256.0f, 0.001f } })
        for (const bool stereo : { true, false })
        {
            Rig rig (stereo, setting.stages, setting.size);
            allocations = 0;
            locks = 0;

            rig.processBlocks (50);

            const auto where = std::to_string ((int) setting.stages) + " stages, size " + std::to_string (setting.size)
                             + (stereo ? ", stereo" : ", mono");
            EXPECT_EQ (allocations.load(), 0) << where;
            EXPECT_EQ (locks.load(), 0) << where;
        }
}

TEST (RealtimeSafety, TheHooksDoSeeAllocationsAndLocks)
{
    // Without this the test above could pass with hooks that never fire.
    allocations = 0;
    locks = 0;
    onAudioPath = true;
    auto* p = new std::vector<int> (100);
    asm volatile ("" : : "r" (p) : "memory"); // the compiler may not leave them out
    { std::mutex m; std::lock_guard<std::mutex> lock (m); }
    onAudioPath = false;
    delete p;

    EXPECT_GE (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockMakesNoSystemCalls)
{
    Rig rig (true, 256.0f);
    rig.processBlocks (2); // binds every symbol before the filter goes on

    const int probe = runWithoutSystemCalls ([] {});

    if (! WIFEXITED (probe) || WEXITSTATUS (probe) != 0)
        GTEST_SKIP() << "seccomp filters are not available here";

    const int status = runWithoutSystemCalls ([&rig]
    {
        for (int block = 0; block < 50; ++block)
            rig.processor.processBlock (rig.buffer, rig.midi);
    });

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "the audio path made a system call (child ended with status " << status << ")";

    const int control = runWithoutSystemCalls ([] { (void) getpid(); });
    EXPECT_TRUE (WIFSIGNALED (control)) << "the filter must stop an ordinary system call";
}

TEST (RealtimeSafety, ResetNeitherAllocatesLocksNorCallsTheSystem)
{
    // Hosts may reset between runs on the audio thread (LV2's activate may come
    // from it), so silencing the tail must be as safe as a block.
    Rig rig (true, 256.0f);
    rig.processBlocks (2);

    allocations = 0;
    locks = 0;
    realtime_hooks::onTheAudioPath ([&rig] { rig.processor.reset(); });
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);

    const int probe = runWithoutSystemCalls ([] {});

    if (! WIFEXITED (probe) || WEXITSTATUS (probe) != 0)
        GTEST_SKIP() << "seccomp filters are not available here";

    const int status = runWithoutSystemCalls ([&rig]
    {
        for (int block = 0; block < 5; ++block)
        {
            rig.processor.reset();
            rig.processor.processBlock (rig.buffer, rig.midi);
        }
    });

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "reset made a system call (child ended with status " << status << ")";
}

TEST (RealtimeSafety, TailLengthNeitherAllocatesNorLocks)
{
    // Hosts may ask for the tail on the audio thread (CLAP allows it there): the
    // kept length, and the answer to a query that outruns a change, cost a few
    // loads either way.
    Rig rig (true, 256.0f);
    rig.processBlocks (2);
    const double kept = rig.processor.getTailLengthSeconds(); // the message thread works it out

    allocations = 0;
    locks = 0;
    double tail = 0.0;
    realtime_hooks::onTheAudioPath ([&rig, &tail] { tail = rig.processor.getTailLengthSeconds(); });
    EXPECT_EQ (tail, kept);

    // A change the audio thread hears of before the message thread does.
    double outrun = 0.0;
    std::thread audioThread ([&rig, &outrun] {
        rig.processBlocks (1);
        testing_helpers::setPlain (rig.processor, "damping", 0.8f);
        realtime_hooks::onTheAudioPath ([&rig, &outrun] { outrun = rig.processor.getTailLengthSeconds(); });
    });
    audioThread.join();
    EXPECT_EQ (outrun, std::numeric_limits<double>::infinity());

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
