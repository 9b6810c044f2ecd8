// The built VST3, driven through IComponent and IAudioProcessor in the call
// orders hosts use. Every row ends the same way: the instance saves the state
// it was given, bit for bit, and its impulse response is the one the saved
// state produced when it was saved.

#include "BuiltPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace vst3_host;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int responseLength = 16384;

    // A state as the processor writes it, without the wrapper's trailer.
    Bytes processorState (const std::string& xml)
    {
        Bytes bytes { 'V', 'C', '2', '!' };
        const auto length = (uint32_t) xml.size();
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((char) ((length >> (8 * i)) & 0xff));
        bytes.insert (bytes.end(), xml.begin(), xml.end());
        bytes.push_back (0);
        return bytes;
    }

    struct Saved
    {
        Bytes state;
        std::vector<float> response;
    };

    // Tables drawn at the first activation, parameters away from their defaults
    // and the dry signal muted, so the response is the reverb alone. The tables
    // travel with six significant digits, so the sound of the saved state is
    // that of an instance that restored it and was then activated once.
    const Saved& saved()
    {
        static const Saved s = []
        {
            Instance original (builtPlugin());
            original.activate (rate, block);
            original.setState (processorState ("<Parameters>"
                                               "<PARAM id=\"wet\" value=\"0.8\"/><PARAM id=\"numStages\" value=\"96\"/>"
                                               "<PARAM id=\"resonance\" value=\"0.9\"/><PARAM id=\"muteDry\" value=\"1\"/>"
                                               "<PARAM id=\"width\" value=\"700\"/></Parameters>"));
            const auto state = original.getState();

            Instance restored (builtPlugin());
            restored.setState (state);
            restored.activate (rate, block);
            return Saved { state, restored.impulseResponse (block, responseLength) };
        }();
        return s;
    }

    void playNoise (Instance& instance, int blockSize, int blocks)
    {
        std::minstd_rand rng (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::vector<float> in[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
        std::vector<float> out[2] { in[0], in[1] };

        for (int b = 0; b < blocks; ++b)
        {
            for (auto& channel : in)
                std::generate (channel.begin(), channel.end(), [&] { return noise (rng); });
            instance.process (in, out, blockSize);
        }
    }

    bool isSilent (const std::vector<float>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [] (float x) { return x == 0.0f; });
    }

    void expectRecalled (Instance& instance, int blockSize = block, bool inPlace = false)
    {
        EXPECT_EQ (instance.getState(), saved().state) << "saves what it was given";
        EXPECT_EQ (instance.impulseResponse (blockSize, responseLength, inPlace), saved().response) << "sounds as saved";
    }
}

TEST (Vst3Lifecycle, EveryHostCallOrderRecallsTheSavedSoundAndState)
{
    ASSERT_FALSE (isSilent (saved().response));

    struct Row
    {
        const char* name;
        std::function<void (Instance&)> steps;
        int finalBlockSize = block;
        bool inPlace = false;
    };

    const auto& state = saved().state;
    const Row rows[] {
        { "instantiate, restore, activate, run",
          [&] (Instance& i) { i.setState (state); i.activate (rate, block); } },
        { "instantiate, activate, restore, run",
          [&] (Instance& i) { i.activate (rate, block); i.setState (state); } },
        { "sample rate changed between runs",
          [&] (Instance& i) { i.setState (state); i.activate (44100.0, 512); playNoise (i, 512, 20);
                              i.deactivate(); i.activate (rate, block); } },
        { "block size changed between runs",
          [&] (Instance& i) { i.activate (rate, 1024); i.setState (state); playNoise (i, 1024, 10);
                              i.deactivate(); i.activate (rate, 64); },
          64 },
        { "in-place buffers",
          [&] (Instance& i) { i.setState (state); i.activate (rate, block); },
          block, true },
        { "zero-frame runs, with and without buffers",
          [&] (Instance& i) { i.setState (state); i.activate (rate, block); i.processNothing (false); i.processNothing (true); } },
        { "restored from another thread while active",
          [&] (Instance& i) { i.activate (rate, block); std::thread other ([&] { i.setState (state); }); other.join(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Instance instance (builtPlugin());
        row.steps (instance);
        expectRecalled (instance, row.finalBlockSize, row.inPlace);
    }
}

// VST3 activation prepares the processor, which clears the springs: what was
// played before a deactivation must not ring on after the next activation,
// as a user restarting the transport expects silence to be silent.
TEST (Vst3Lifecycle, ReactivationLeavesNoOldTail)
{
    Instance instance (builtPlugin());
    instance.setState (saved().state);
    instance.activate (rate, block);
    playNoise (instance, block, 40);
    instance.deactivate();
    instance.activate (rate, block);

    std::vector<float> in[2] { std::vector<float> (block), std::vector<float> (block) };
    std::vector<float> out[2] { std::vector<float> (block, 1.0f), std::vector<float> (block, 1.0f) };

    for (int b = 0; b < 8; ++b)
    {
        instance.process (in, out, block);
        ASSERT_TRUE (isSilent (out[0]) && isSilent (out[1])) << "block " << b;
    }

    instance.deactivate();
    instance.activate (rate, block);
    expectRecalled (instance);
}

TEST (Vst3Lifecycle, SavingAndRestoringOnAnotherThreadRecallsTheState)
{
    Instance instance (builtPlugin());
    instance.activate (rate, block);

    Bytes savedThere;
    std::thread other ([&] { instance.setState (saved().state); savedThere = instance.getState(); });
    other.join();

    EXPECT_EQ (savedThere, saved().state);
    expectRecalled (instance);
}

// As hosts run a session: instances are created, restored, activated and in
// the end destroyed on the main thread, and processed at once, each on an
// audio thread of its own. Nothing here can meet the wrapper taking its
// library and message thread down: that happens only as the last instance
// goes, on the main thread, which cannot be creating one at the same time,
// and processing neither makes nor drops them. The next test covers the host
// sequence that can.
TEST (Vst3Lifecycle, InstancesSetUpOnTheMainThreadRecallWhileProcessedAtOnceOnAudioThreads)
{
    constexpr int numInstances = 4;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        std::vector<std::unique_ptr<Instance>> instances;
        for (int n = 0; n < numInstances; ++n)
        {
            instances.push_back (std::make_unique<Instance> (builtPlugin()));
            instances.back()->setState (saved().state);
            instances.back()->activate (rate, block);
        }

        // Held until every audio thread is up, so the blocks really run at once.
        std::mutex gate;
        std::condition_variable opened;
        bool open = false;

        std::vector<std::vector<float>> responses (numInstances);
        std::vector<std::thread> audioThreads;
        for (int n = 0; n < numInstances; ++n)
            audioThreads.emplace_back ([&, n]
            {
                {
                    std::unique_lock<std::mutex> lock (gate);
                    opened.wait (lock, [&] { return open; });
                }
                responses[(size_t) n] = instances[(size_t) n]->impulseResponse (block, responseLength);
            });

        {
            const std::lock_guard<std::mutex> lock (gate);
            open = true;
        }
        opened.notify_all();

        for (auto& thread : audioThreads)
            thread.join();

        for (int n = 0; n < numInstances; ++n)
        {
            SCOPED_TRACE ("instance " + std::to_string (n));
            EXPECT_EQ (responses[(size_t) n], saved().response) << "sounds as saved";
            EXPECT_EQ (instances[(size_t) n]->getState(), saved().state) << "saves what it was given";
        }

        instances.clear();
    }
}

// Some hosts hand the release of a plugin to a worker thread (and scanners
// load plugins on threads of their own), so the last instance can go on one
// thread while the main thread creates the next. The wrapper takes its
// library and message thread down as the last instance goes; an instance made
// meanwhile must still get ones that work, or its own release waits for ever
// for a MessageManager that never answers. Run in a child process that a
// watchdog ends, so a hang fails the test rather than stopping the run: exits
// 0 when every round's next instance recalled the saved state and sound.
[[noreturn]] static void releaseTheLastInstanceOnAWorker (bool createWhileReleasing)
{
    alarm (60);

    for (int round = 0; round < 72; ++round)
    {
        auto last = std::make_unique<Instance> (builtPlugin());
        last->activate (rate, block);

        // The release takes a few milliseconds (it waits for the message thread
        // several times), and only its end takes the message thread and the
        // library down: the creation starts at a moment that moves through it
        // from round to round.
        std::unique_ptr<Instance> next;
        std::thread worker ([&] { last.reset(); });
        if (createWhileReleasing)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (250 * (round % 24)));
            next = std::make_unique<Instance> (builtPlugin());
        }
        worker.join();

        if (next == nullptr)
            next = std::make_unique<Instance> (builtPlugin());

        next->setState (saved().state);
        next->activate (rate, block);
        if (next->getState() != saved().state || next->impulseResponse (block, responseLength) != saved().response)
        {
            std::fprintf (stderr, "round %d: the next instance did not recall the saved state\n", round);
            std::_Exit (2);
        }
    }

    std::_Exit (0);
}

TEST (Vst3Lifecycle, ReleasingTheLastInstanceOnAnotherThreadLeavesTheNextOneReleasable)
{
    // The child starts afresh: no instance or message thread of this process goes with it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Row
    {
        const char* name;
        bool createWhileReleasing;
    };

    const Row rows[] {
        { "last release on a worker, nothing created meanwhile", false },
        { "last release on a worker while the main thread creates the next", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EXIT (releaseTheLastInstanceOnAWorker (row.createWhileReleasing), ::testing::ExitedWithCode (0), "");
    }
}

// The wrapper's own trailer ("JUCEPrivateData" at the end, a 64-bit size before
// it) is read from bytes a session or preset file controls. A chunk that lies
// about it must change nothing and read nothing outside itself (this test runs
// under AddressSanitizer too).
TEST (Vst3Lifecycle, CraftedTrailersChangeNothingAndReadNothingOutsideTheChunk)
{
    const std::string magic = "JUCEPrivateData";
    const auto& state = saved().state;

    const auto withTrailer = [&] (Bytes front, uint64_t size)
    {
        for (int i = 0; i < 8; ++i)
            front.push_back ((char) ((size >> (8 * i)) & 0xff));
        front.insert (front.end(), magic.begin(), magic.end());
        return front;
    };

    std::vector<std::pair<std::string, Bytes>> chunks {
        { "23 bytes: a size of 100 and the identifier", withTrailer ({}, 100) },
        { "38 bytes: a small state, 0x7fffffff and the identifier", withTrailer (processorState ("<abc/>"), 0x7fffffff) },
        { "the identifier alone", Bytes (magic.begin(), magic.end()) },
        { "ending in the start of a multi-byte character", [&] { auto b = state; b.back() = (char) 0xf0; return b; }() },
    };

    // The saved state with its trailer's size and private data replaced, and
    // random bytes ending in the identifier.
    const auto privateStart = [&]
    {
        const std::string name = magic + '\0';
        const auto at = std::search (state.begin(), state.end() - 1, name.begin(), name.end());
        return (size_t) (at - state.begin());
    }();
    ASSERT_LT (privateStart, state.size() - 23) << "the saved state carries the wrapper's trailer";
    const auto total = (uint64_t) state.size();

    std::mt19937_64 rng (20261215);
    for (int n = 0; n < 300; ++n)
    {
        const uint64_t sizes[] { rng(), rng() & 0xffff, total - 31, total - 30, total, ~0ull, 1ull << 63, (uint64_t) (rng() % total) };
        const auto size = sizes[n % 8];

        switch (n % 3)
        {
            case 0:
                chunks.push_back ({ "the saved state with a size of " + std::to_string (size), withTrailer (Bytes (state.begin(), state.end() - 23), size) });
                break;
            case 1:
            {
                Bytes random (rng() % 64);
                for (auto& b : random)
                    b = (char) rng();
                chunks.push_back ({ "random bytes, a size of " + std::to_string (size), withTrailer (random, size) });
                break;
            }
            case 2:
            {
                auto mangled = state;
                for (size_t i = privateStart; i < state.size() - 23; ++i)
                    if (rng() % 4 == 0)
                        mangled[i] = (char) rng();
                chunks.push_back ({ "the saved state with mangled private data", mangled });
                break;
            }
        }
    }

    Instance instance (builtPlugin());
    instance.setState (state);
    instance.activate (rate, block);

    for (const auto& [name, chunk] : chunks)
    {
        SCOPED_TRACE (name);
        instance.setState (chunk);
        ASSERT_EQ (instance.getState(), state);
    }

    ASSERT_EQ (chunks[0].second.size(), 23u);
    ASSERT_EQ (chunks[1].second.size(), 38u);
    expectRecalled (instance);
}

// States the wrapper wrote before it was patched carry the bypass flag in the
// private data; it must still come back, on and off alike.
TEST (Vst3Lifecycle, TheBypassSavedInTheTrailerStillComesBack)
{
    const auto& off = saved().state;
    // The property "Bypass", a one-byte value, the framework's marker for false (3); true is 2.
    const std::string flag = std::string ("Bypass") + '\0' + '\1' + '\1' + '\3';
    const auto at = std::search (off.begin(), off.end(), flag.begin(), flag.end());
    ASSERT_NE (at, off.end()) << "the trailer holds the bypass flag, off";

    auto on = off;
    on[(size_t) (at - off.begin()) + flag.size() - 1] = '\2';

    Instance instance (builtPlugin());
    instance.activate (rate, block);

    for (const Bytes* chunk : std::initializer_list<const Bytes*> { &on, &off, &on })
    {
        instance.setState (*chunk);
        EXPECT_EQ (instance.getState(), *chunk);
    }

    // Bypassed, the plugin passes its input through.
    const auto response = instance.impulseResponse (block, block);
    EXPECT_EQ (response[0], 1.0f);
    EXPECT_EQ (response[(size_t) block], 1.0f);
}

// A host that suspends a plugin once its input is silent keeps calling it for
// as long as the tail it reports: with none, it would cut the reverb off as
// soon as a note ends. Springs that sustain themselves never end.
TEST (Vst3Lifecycle, ReportsATailHostsCanRelyOn)
{
    Instance instance (builtPlugin());
    instance.activate (rate, block);

    const auto atDefaults = instance.tailSamples();
    EXPECT_NE (atDefaults, Steinberg::Vst::kNoTail);
    EXPECT_NE (atDefaults, Steinberg::Vst::kInfiniteTail);
    EXPECT_GT (atDefaults, (Steinberg::uint32) (0.1 * rate)) << "shorter than the default settings ring";

    ASSERT_EQ (instance.setState (processorState ("<Parameters><PARAM id=\"resonance\" value=\"1.2001\"/>"
                                                  "<PARAM id=\"coupling\" value=\"0\"/><PARAM id=\"damping\" value=\"0\"/>"
                                                  "</Parameters>")),
               Steinberg::kResultOk);
    EXPECT_EQ (instance.tailSamples(), Steinberg::Vst::kInfiniteTail);
}
