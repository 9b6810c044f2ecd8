// The built VST3 on a host's audio thread: what process costs there (locks,
// allocations and system calls, seen by the hooks in RealtimeHooks.h, which see
// the plugin's calls because this program exports them), and what the
// plugin keeps off that thread while a state is restored.

#include "BuiltPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#ifdef TARROWIN_REALTIME_HOOKS
#include "RealtimeExpectations.h"
#endif

#ifdef TARROWIN_VST3_EDITOR
#include <X11/Xlib.h>
#endif

using namespace vst3_host;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // Ten seconds of audio.
    constexpr int blocksToCount = 938;

    // The framework's hash of a parameter's id without its top bit: the
    // wrapper's VST3 parameter id.
    Steinberg::Vst::ParamID vst3IdOf (const char* id)
    {
        uint32_t hash = 0;
        for (const char* c = id; *c != 0; ++c)
            hash = 31 * hash + (uint32_t) (unsigned char) *c;
        return hash & 0x7fffffffu;
    }

    struct Audio
    {
        Audio()
        {
            std::minstd_rand rng (3);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            for (auto& channel : in)
                std::generate (channel.begin(), channel.end(), [&] { return noise (rng); });
        }

        std::vector<float> in[2] { std::vector<float> (block), std::vector<float> (block) };
        std::vector<float> out[2] { in[0], in[1] };

        bool outputIsSilent() const
        {
            return std::all_of (std::begin (out), std::end (out), [] (const std::vector<float>& channel)
                                { return std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }); });
        }
    };

    // Runs `job` on an audio thread of its own, as a host's audio callback runs.
    void onAudioThread (const std::function<void()>& job)
    {
        std::thread audio (job);
        audio.join();
    }
}

#ifdef TARROWIN_REALTIME_HOOKS
namespace
{
    // Automation as hosts send it: three parameters moved before every block,
    // to values that differ from block to block. Made up front, so the
    // host's side of a block allocates nothing.
    std::vector<std::unique_ptr<ParameterChanges>> automation (int blocks)
    {
        std::vector<std::unique_ptr<ParameterChanges>> changes;
        for (int b = 0; b < blocks; ++b)
        {
            const double phase = (double) (b % 64) / 64.0;
            changes.push_back (std::make_unique<ParameterChanges> (std::vector<ParameterPoint> {
                { vst3IdOf ("wet"), 0, 0.3 + 0.4 * phase },
                { vst3IdOf ("damping"), 0, 0.7 - 0.4 * phase },
                { vst3IdOf ("coupling"), 0, 0.1 + 0.2 * phase } }));
        }
        return changes;
    }

    using realtime_hooks::Counts;

    // Counts what the plugin locks and allocates in blocksToCount blocks on an
    // audio thread, then plays a few more in a child process that any system
    // call ends.
    Counts countProcess (Instance& instance, bool automated)
    {
        Audio audio;
        const auto changes = automation (automated ? blocksToCount : 0);
        const auto changesOf = [&] (int b) -> Steinberg::Vst::IParameterChanges*
        {
            return automated ? changes[(size_t) b].get() : nullptr;
        };

        // Settles what the first blocks set up (the tables, the smoothing).
        for (int b = 0; b < 16; ++b)
            instance.process (audio.in, audio.out, block, changesOf (b));

        Counts counts;
        onAudioThread ([&]
        {
            realtime_hooks::allocations = 0;
            realtime_hooks::locks = 0;
            realtime_hooks::onTheAudioPath ([&]
            {
                for (int b = 0; b < blocksToCount; ++b)
                    instance.process (audio.in, audio.out, block, changesOf (b));
            });
            counts.allocations = realtime_hooks::allocations.load();
            counts.locks = realtime_hooks::locks.load();

            // The child has no message thread: what the blocks above left for
            // it must be delivered first, or the child's blocks could find a
            // message already posted and post none of their own.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            counts.status = realtime_hooks::runWithoutSystemCalls ([&]
            {
                for (int b = 0; b < 64; ++b)
                    instance.process (audio.in, audio.out, block, changesOf (b));
            });
        });
        return counts;
    }

    void expectRealtimeSafe (const Counts& counts) { realtime_hooks::expectRealtimeSafe (counts, blocksToCount); }
}

// Without this, a zero below could mean the hooks never see the plugin at all.
TEST (Vst3Realtime, TheHooksSeeThePluginsOwnCalls)
{
    Instance instance (builtPlugin());
    instance.activate (rate, block);

    realtime_hooks::allocations = 0;
    realtime_hooks::locks = 0;
    onAudioThread ([&] { realtime_hooks::onTheAudioPath ([&] { (void) instance.getState(); }); });

    EXPECT_GT (realtime_hooks::allocations.load(), 0) << "getState writes the framework's XML";
    EXPECT_GT (realtime_hooks::locks.load(), 0) << "getState takes the processor's state lock";
}

TEST (Vst3Realtime, ProcessNeitherAllocatesNorLocksNorCallsTheSystem)
{
    for (const bool automated : { false, true })
    {
        SCOPED_TRACE (automated ? "three parameters changed before every block" : "no parameter changes");
        Instance instance (builtPlugin());
        instance.activate (rate, block);
        expectRealtimeSafe (countProcess (instance, automated));
    }
}

#ifdef TARROWIN_VST3_EDITOR
namespace
{
    // The host's side of the controller's edits: what a user does in the editor.
    struct EditCounter final : public Steinberg::Vst::IComponentHandler
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            const bool known = std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0
                            || std::memcmp (iid, Steinberg::Vst::IComponentHandler_iid, sizeof (Steinberg::TUID)) == 0;
            *obj = known ? this : nullptr;
            return known ? Steinberg::kResultOk : Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return (++edits, Steinberg::kResultOk); }
        Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
        {
            return (++edits, Steinberg::kResultOk);
        }
        Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return (++edits, Steinberg::kResultOk); }
        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }

        std::atomic<int> edits { 0 };
    };
}

// An open editor listens to every parameter: what it hears of the host's
// automation must reach it without the audio thread telling it, and the host
// must not hear its own automation back as a user's edits.
TEST (Vst3RealtimeEditor, ProcessWithTheEditorOpenNeitherAllocatesNorLocksNorCallsTheSystem)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    // As the toolkits of real hosts do: an X error (the framework sets
    // properties whose atoms a server without window manager lacks) is no
    // reason to end the program.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);

    {
        Instance instance (builtPlugin());
        instance.activate (rate, block);
        EditCounter host;
        Editor editor (builtPlugin(), instance, window, &host);
        expectRealtimeSafe (countProcess (instance, true));
        EXPECT_EQ (host.edits.load(), 0) << "the host's own automation came back as edits";
    }

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}
#endif
#endif

namespace
{
    // A host's stream that, at its first read, holds the restore there for a
    // while and says when.
    class PausingStream final : public Steinberg::IBStream
    {
    public:
        PausingStream (Bytes b, std::function<void()> onFirstRead) : bytes (std::move (b)), pause (std::move (onFirstRead)) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            const bool known = std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0
                            || std::memcmp (iid, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0;
            *obj = known ? this : nullptr;
            return known ? Steinberg::kResultOk : Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
        {
            if (pause)
                std::exchange (pause, nullptr)();

            const auto n = (Steinberg::int32) std::max<int64_t> (0, std::min<int64_t> (numBytes, (int64_t) bytes.size() - position));
            if (n > 0)
                std::memcpy (buffer, bytes.data() + position, (size_t) n);
            position += n;
            if (numBytesRead != nullptr)
                *numBytesRead = n;
            return Steinberg::kResultOk;
        }
        Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }
        Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
        {
            const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64_t) bytes.size();
            if (base + pos < 0)
                return Steinberg::kInvalidArgument;
            position = base + pos;
            if (result != nullptr)
                *result = position;
            return Steinberg::kResultOk;
        }
        Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
        {
            if (pos != nullptr)
                *pos = position;
            return Steinberg::kResultOk;
        }

    private:
        Bytes bytes;
        std::function<void()> pause;
        int64_t position = 0;
    };
}

// A host may restore a state while its audio thread goes on processing. The
// processor's block processing stays out for the whole restore, and comes back
// after it: blocks played while the restore is held up come out silent (the
// input is noise with the dry signal on, which processing never silences).
TEST (Vst3Realtime, NoBlockIsProcessedWhileAStateIsRestored)
{
    Instance instance (builtPlugin());
    instance.activate (rate, block);
    const auto state = instance.getState();

    std::atomic<bool> restoring { false }, stop { false };
    std::atomic<int> blocksInside { 0 }, processedInside { 0 }, processedAfter { 0 };

    std::thread audio ([&]
    {
        Audio audio;
        while (! stop)
        {
            const bool before = restoring;
            instance.process (audio.in, audio.out, block);
            const bool after = restoring;
            if (before && after)
            {
                ++blocksInside;
                processedInside += audio.outputIsSilent() ? 0 : 1;
            }
            else if (! before && ! after && blocksInside > 0)
            {
                processedAfter += audio.outputIsSilent() ? 0 : 1;
            }
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        PausingStream stream (state, [&]
        {
            restoring = true;
            const auto start = std::chrono::steady_clock::now();
            const int target = blocksInside + 8;
            while (blocksInside < target && std::chrono::steady_clock::now() - start < std::chrono::seconds (2))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            restoring = false;
        });
        EXPECT_EQ (instance.setState (stream), Steinberg::kResultOk);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (processedAfter == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop = true;
    audio.join();

    EXPECT_GT (blocksInside.load(), 0) << "the audio thread went on calling process during the restores";
    EXPECT_EQ (processedInside.load(), 0) << "blocks processed during a restore";
    EXPECT_GT (processedAfter.load(), 0) << "processing came back after the restores";
}
