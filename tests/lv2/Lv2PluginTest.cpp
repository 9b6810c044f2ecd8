// Loads the built LV2 plugin as a host does (dlopen, lv2_descriptor) and checks
// what only the wrapper decides: that run() takes the control ports into the
// processing without allocating, locking or calling the system, that a restored
// state survives the host's untouched ports, and that its editor (lv2ui_descriptor,
// on an X server) writes what the user and a restored state change to the
// host's ports, and nothing the host set itself.

#ifdef TARROWIN_REALTIME_HOOKS
#include "../RealtimeExpectations.h"
#endif
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    constexpr uint32_t blockSize = 256;

    // One control port per row of the parameter table, after the four audio
    // ports; the notification output after them.
    constexpr uint32_t firstControl = 4;
    constexpr uint32_t controlCount = ParameterTable::count;
    constexpr uint32_t notifyPort = firstControl + controlCount;

    // The control ports these tests set, by the parameter's id.
    using ParameterTable::indexOf;
    constexpr uint32_t width = indexOf ("width"), resonance = indexOf ("resonance"), lfoDepth = indexOf ("lfoDepth"),
                       wet = indexOf ("wet"), muteDry = indexOf ("muteDry"), numStages = indexOf ("numStages"),
                       pitch = indexOf ("pitch");

    const auto defaults = []
    {
        std::array<float, controlCount> values {};

        for (uint32_t i = 0; i < controlCount; ++i)
            values[i] = ParameterTable::parameters[i].defaultValue;

        return values;
    }();

    struct UridMap
    {
        std::vector<std::string> uris;
        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) -> LV2_URID
        {
            auto& all = static_cast<UridMap*> (self)->uris;

            for (size_t i = 0; i < all.size(); ++i)
                if (all[i] == uri)
                    return (LV2_URID) (i + 1);

            all.emplace_back (uri);
            return (LV2_URID) all.size();
        } };
    };

    template <typename Entry>
    Entry entryPoint (const char* name)
    {
        static void* library = dlopen (TARROWIN_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (library, nullptr) << dlerror();
        return reinterpret_cast<Entry> (dlsym (library, name));
    }

    const LV2_Descriptor& descriptor()
    {
        return *entryPoint<const LV2_Descriptor* (*) (uint32_t)> ("lv2_descriptor") (0);
    }

    struct SavedState
    {
        uint32_t key = 0, type = 0;
        std::vector<char> bytes;
    };

    // One plugin instance with its ports, as a host holds it.
    struct Host
    {
        explicit Host (double sampleRate = 48000.0, bool activateNow = true)
        {
            const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
            const LV2_Feature* features[] = { &mapFeature, nullptr };
            instance = descriptor().instantiate (&descriptor(), sampleRate, TARROWIN_LV2_BUNDLE, features);
            controls = defaults;

            for (uint32_t ch = 0; ch < 2; ++ch)
            {
                descriptor().connect_port (instance, ch, in[ch].data());
                descriptor().connect_port (instance, 2 + ch, out[ch].data());
            }

            for (uint32_t i = 0; i < controlCount; ++i)
                descriptor().connect_port (instance, firstControl + i, &controls[i]);

            descriptor().connect_port (instance, notifyPort, notify.data());

            if (activateNow)
                activate();
        }

        ~Host()
        {
            if (active)
                descriptor().deactivate (instance);

            descriptor().cleanup (instance);
        }

        void activate() { descriptor().activate (instance); active = true; }
        void deactivate() { descriptor().deactivate (instance); active = false; }

        // One run, with the notification port offered as a host offers it.
        void runFrames (uint32_t frames)
        {
            offerNotifySpace();
            descriptor().run (instance, frames);
        }

        void offerNotifySpace()
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (notify.data());
            sequence->atom.type = 0;
            sequence->atom.size = (uint32_t) (notify.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        }

        // The types of the objects in the notification port's sequence after the last run.
        std::vector<LV2_URID> notices() const
        {
            std::vector<LV2_URID> types;
            const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (notify.data());

            LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
                if (event->body.size >= sizeof (LV2_Atom_Object_Body))
                    types.push_back (reinterpret_cast<const LV2_Atom_Object_Body*> (&event->body + 1)->otype);

            return types;
        }

        // Noise in for the first blocks, then silence; returns the output's peak.
        float run (int blocks, bool noise = true)
        {
            float peak = 0.0f;

            for (int block = 0; block < blocks; ++block)
            {
                for (uint32_t ch = 0; ch < 2; ++ch)
                    for (uint32_t i = 0; i < blockSize; ++i)
                        in[ch][i] = noise ? (float) ((i * 7 + (uint32_t) block + ch) % 13) / 13.0f - 0.5f : 0.0f;

                runFrames (blockSize);

                for (const auto& channel : out)
                    for (const float x : channel)
                        peak = std::max (peak, std::abs (x));
            }

            return peak;
        }

        const LV2_State_Interface& stateInterface() const
        {
            return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
        }

        SavedState save()
        {
            SavedState saved;
            stateInterface().save (instance, [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                                 uint32_t type, uint32_t)
            {
                auto& s = *static_cast<SavedState*> (handle);
                s.key = key;
                s.type = type;
                s.bytes.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
                return LV2_STATE_SUCCESS;
            }, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
            return saved;
        }

        LV2_State_Status restore (SavedState& saved)
        {
            return stateInterface().restore (instance, [] (LV2_State_Handle handle, uint32_t key, size_t* size,
                                                           uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& s = *static_cast<SavedState*> (handle);

                if (key != s.key)
                    return nullptr;

                *size = s.bytes.size();
                *type = s.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return s.bytes.data();
            }, &saved, 0, nullptr);
        }

        // The state's XML text.
        std::string stateText() { const auto s = save(); return { s.bytes.begin() + 8, s.bytes.end() - 1 }; }

        LV2_URID urid (const char* uri) { return map.feature.map (map.feature.handle, uri); }

        UridMap map;
        LV2_Handle instance = nullptr;
        bool active = false;
        std::array<std::array<float, blockSize>, 2> in {}, out {};
        std::array<float, controlCount> controls {};
        std::array<uint64_t, 128> notify {};
    };

    // A parameter's value in a state's XML text (NaN when it is not there).
    float valueIn (const std::string& text, const std::string& id)
    {
        const auto at = text.find ("id=\"" + id + "\" value=\"");
        return at == std::string::npos ? NAN : std::stof (text.substr (at + id.size() + 13));
    }
}

TEST (Lv2Plugin, ControlPortsReachTheSound)
{
    Host host;
    EXPECT_GT (host.run (20), 0.01f) << "the default settings pass sound";

    host.controls[wet] = 0.0f;
    host.controls[muteDry] = 1.0f;
    EXPECT_EQ (host.run (20), 0.0f) << "no wet gain and the dry muted is silence";

    host.controls[wet] = 0.5f;
    EXPECT_GT (host.run (1), 0.0f) << "the wet gain is back at once";
}

TEST (Lv2Plugin, TheStateHoldsThePortValuesTheHostSet)
{
    Host host;
    host.controls[wet] = 0.25f;
    host.controls[numStages] = 200.0f;
    host.controls[muteDry] = 1.0f;
    host.run (1);

    const auto text = host.stateText();
    EXPECT_EQ (valueIn (text, "wet"), 0.25f) << text;
    EXPECT_EQ (valueIn (text, "numStages"), 200.0f) << text;
    EXPECT_EQ (valueIn (text, "muteDry"), 1.0f) << text;
}

TEST (Lv2Plugin, ARestoredStateIsNotOverwrittenByPortsTheHostLeftAlone)
{
    Host original;
    original.controls[wet] = 0.25f;
    original.controls[pitch] = -7.0f;
    original.run (4);
    auto saved = original.save();
    ASSERT_EQ (saved.type, original.map.feature.map (original.map.feature.handle, LV2_ATOM__Chunk));

    Host fresh;  // its ports stay at the defaults
    fresh.run (2);
    ASSERT_EQ (fresh.restore (saved), LV2_STATE_SUCCESS);
    fresh.run (1);
    EXPECT_TRUE (fresh.notices().empty()) << "the host is not told of the restore it made itself";
    fresh.run (3);
    EXPECT_EQ (fresh.save().bytes, saved.bytes) << "parameters and tables came back as saved";

    // A port the host moves afterwards applies again.
    fresh.controls[wet] = 0.75f;
    fresh.run (1);
    EXPECT_EQ (valueIn (fresh.stateText(), "wet"), 0.75f);
}

TEST (Lv2Plugin, HostileControlValuesStayInRange)
{
    Host host;
    host.controls[width] = std::nanf ("");
    host.controls[resonance] = INFINITY;
    host.controls[numStages] = 1.0e9f;
    host.controls[pitch] = -1.0e9f;
    host.run (2);

    const auto text = host.stateText();
    EXPECT_NEAR (valueIn (text, "width"), 500.0f, 1.0e-3f) << "a NaN leaves the parameter as it was";
    EXPECT_EQ (valueIn (text, "resonance"), 1.2001f) << text;
    EXPECT_EQ (valueIn (text, "numStages"), 256.0f) << text;
    EXPECT_EQ (valueIn (text, "pitch"), -24.0f) << text;
    EXPECT_GT (host.run (4), 0.0f);
}

#ifdef TARROWIN_REALTIME_HOOKS
// The hooks replace the allocator and lock entry points, which a sanitizer's run
// time replaces too: trees built with one go without these rows.
namespace
{
    constexpr uint32_t damping = indexOf ("damping"), coupling = indexOf ("coupling");

    // Ten seconds of audio.
    constexpr int blocksToCount = 1875;

    using RealtimeCounts = realtime_hooks::Counts;

    enum class Automation
    {
        none,
        // As a host writes its automation to the ports: three controls, to
        // values that differ from block to block.
        threeControls,
        // Dense automation: every control, the stage count and the dry mute
        // included, moved in every block.
        everyControl
    };

    // What run() costs on an audio thread of the host's own from the first
    // block after activation on: whatever the plugin sets up once must be set
    // up before then, not on a host's first block. The system calls are caught
    // in a child process whose blocks are also the instance's first ones (the
    // child runs a copy of it), the locks and allocations in this process.
    RealtimeCounts countRunFromTheFirstBlock (Host& host, Automation automation)
    {
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < blockSize; ++i)
                host.in[ch][i] = (float) ((i * 7 + ch) % 13) / 13.0f - 0.5f;

        const auto runBlocks = [&host, automation] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                if (automation == Automation::everyControl)
                {
                    for (uint32_t i = 0; i < controlCount; ++i)
                        host.controls[i] = defaults[i] * (b % 2 == 0 ? 1.0f : 0.9f) + (i == muteDry ? (float) (b % 2) : 0.0f);
                }
                else if (automation == Automation::threeControls)
                {
                    const float phase = (float) (b % 64) / 64.0f;
                    host.controls[wet] = 0.3f + 0.4f * phase;
                    host.controls[damping] = 0.7f - 0.4f * phase;
                    host.controls[coupling] = 0.1f + 0.2f * phase;
                }
                host.runFrames (blockSize);
            }
        };

        RealtimeCounts counts;
        std::thread audio ([&]
        {
            counts.status = realtime_hooks::runWithoutSystemCalls ([&] { runBlocks (64); });

            realtime_hooks::allocations = 0;
            realtime_hooks::locks = 0;
            realtime_hooks::onTheAudioPath ([&] { runBlocks (blocksToCount); });
            counts.allocations = realtime_hooks::allocations.load();
            counts.locks = realtime_hooks::locks.load();
        });
        audio.join();
        return counts;
    }

    void expectRealtimeSafe (const RealtimeCounts& counts) { realtime_hooks::expectRealtimeSafe (counts, blocksToCount); }
}

// Without this, a zero below could mean the hooks never see the plugin at all:
// a state save writes the framework's XML and takes the processor's state lock.
TEST (Lv2Plugin, TheHooksSeeThePluginsOwnCalls)
{
    Host host;
    const auto& state = host.stateInterface();

    // A store that never grows: what is counted is the plugin's alone.
    struct Store
    {
        std::vector<char> bytes = std::vector<char> (1 << 20);
        size_t size = 0;
    } store;
    const auto keep = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
    {
        auto& to = *static_cast<Store*> (handle);
        to.size = std::min (size, to.bytes.size());
        std::memcpy (to.bytes.data(), value, to.size);
        return LV2_STATE_SUCCESS;
    };

    realtime_hooks::allocations = 0;
    realtime_hooks::locks = 0;
    LV2_State_Status status = LV2_STATE_ERR_UNKNOWN;
    std::thread audio ([&]
    {
        realtime_hooks::onTheAudioPath ([&]
        {
            status = state.save (host.instance, keep, &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        });
    });
    audio.join();

    ASSERT_EQ (status, LV2_STATE_SUCCESS);
    EXPECT_GT (store.size, 0u);
    EXPECT_GT (realtime_hooks::allocations.load(), 0) << "save writes the framework's XML";
    EXPECT_GT (realtime_hooks::locks.load(), 0) << "save takes the processor's state lock";
}

TEST (Lv2Plugin, RunNeitherAllocatesNorLocksNorCallsTheSystem)
{
    const std::pair<Automation, const char*> rows[] {
        { Automation::none, "no control changes" },
        { Automation::threeControls, "three controls changed before every block" },
        { Automation::everyControl, "every control changed before every block" },
    };

    for (const auto& [automation, name] : rows)
    {
        SCOPED_TRACE (name);
        Host host;
        host.controls[numStages] = 256.0f;
        expectRealtimeSafe (countRunFromTheFirstBlock (host, automation));
    }
}
#endif

namespace
{
    // The editor in a window of the host's, as a host's UI thread runs it.
    struct UiHost
    {
        explicit UiHost (Host& host)
        {
            // As the toolkits of real hosts do: an X error (the framework sets
            // properties whose atoms a server without window manager lacks) is
            // no reason to end the program.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 620, 320, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, host.instance };
            const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            const LV2_Feature* features[] = { &instanceAccess, &parentWindow, nullptr };
            LV2UI_Widget widget = nullptr;
            handle = ui.instantiate (&ui, TARROWIN_LV2_URI, TARROWIN_LV2_BUNDLE, write, this, &widget, features);
        }

        ~UiHost()
        {
            if (handle != nullptr)
                ui.cleanup (handle);

            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }

        static void write (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
        {
            if (size == sizeof (float) && protocol == 0)
                static_cast<UiHost*> (self)->written.emplace_back (port, *static_cast<const float*> (data));
        }

        // What a host's UI thread does between its own work.
        void idleFor (int milliseconds)
        {
            const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui.extension_data (LV2_UI__idleInterface));

            for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
            {
                idle->idle (handle);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        void click (int x, int y)
        {
            XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }

        bool wrote (uint32_t port, float value) const
        {
            return std::find (written.begin(), written.end(), std::make_pair (port, value)) != written.end();
        }

        bool wroteTo (uint32_t port) const
        {
            return std::any_of (written.begin(), written.end(), [port] (const auto& w) { return w.first == port; });
        }

        const LV2UI_Descriptor& ui = *entryPoint<const LV2UI_Descriptor* (*) (uint32_t)> ("lv2ui_descriptor") (0);
        Display* display = XOpenDisplay (nullptr);
        Window parent = 0;
        LV2UI_Handle handle = nullptr;
        std::vector<std::pair<uint32_t, float>> written;
    };

    bool haveDisplay()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display != nullptr)
            XCloseDisplay (display);

        return display != nullptr;
    }
}

#ifdef TARROWIN_REALTIME_HOOKS
// An open editor listens to every parameter: what it hears of the host's
// automation must reach it without the audio thread telling it, and the host
// must not hear its own automation back as a user's edits. The host's UI
// thread serves the editor all the while, as it does while a host plays.
TEST (Lv2RealtimeEditor, RunWithTheEditorOpenNeitherAllocatesNorLocksNorCallsTheSystem)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X server (run under xvfb-run)";

    Host host;
    UiHost editor (host);
    ASSERT_NE (editor.handle, nullptr);
    editor.idleFor (100);

    auto counting = std::async (std::launch::async, [&host] { return countRunFromTheFirstBlock (host, Automation::threeControls); });
    while (counting.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        editor.idleFor (10);
    expectRealtimeSafe (counting.get());

    editor.idleFor (300);
    for (const auto port : { wet, damping, coupling })
        EXPECT_FALSE (editor.wroteTo (firstControl + port)) << "the host's own automation came back as an edit of port " << port;
}
#endif

TEST (Lv2Ui, AControlMovedInTheEditorIsWrittenToItsPort)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X server (run under xvfb-run)";

    Host host;
    UiHost editor (host);
    ASSERT_NE (editor.handle, nullptr);
    editor.idleFor (300);

    // "Wet Only", the toggle bound to "muteDry", sits at the top of the fifth column.
    editor.click (520, 95);
    editor.idleFor (300);
    EXPECT_TRUE (editor.wrote (firstControl + muteDry, 1.0f));
}

TEST (Lv2Ui, TheHostsOwnChangesAreNotWrittenBack)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X server (run under xvfb-run)";

    Host host;
    UiHost editor (host);
    ASSERT_NE (editor.handle, nullptr);

    host.controls[wet] = 0.3f;
    host.controls[numStages] = 100.0f;
    host.run (1);
    editor.idleFor (300);

    EXPECT_EQ (valueIn (host.stateText(), "wet"), 0.3f) << "the processor took the host's value";
    EXPECT_FALSE (editor.wroteTo (firstControl + wet) || editor.wroteTo (firstControl + numStages));
}

TEST (Lv2Ui, ARestoredStateIsWrittenToTheHostsPorts)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X server (run under xvfb-run)";

    Host original;
    original.controls[wet] = 0.25f;
    original.controls[pitch] = -7.0f;
    original.run (1);
    auto saved = original.save();

    Host fresh;
    UiHost editor (fresh);
    ASSERT_NE (editor.handle, nullptr);
    ASSERT_EQ (fresh.restore (saved), LV2_STATE_SUCCESS);
    editor.idleFor (300);

    EXPECT_TRUE (editor.wrote (firstControl + wet, 0.25f) && editor.wrote (firstControl + pitch, -7.0f));
}

// The host call sequences LV2 allows, run against the built plugin. After each
// sequence the impulse response must be, bit for bit, the one the saved state
// produces in a fresh instance: nothing of an old tail, nothing lost from the
// state, no difference from how the host wires or slices its buffers.
namespace
{
    enum class Wiring { separate, inPlace, crossed };

    constexpr uint32_t responseLength = 12000;

    // An impulse in the left input, silence in the right; both outputs, left
    // first. The blocks cycle through the given sizes.
    std::vector<float> impulseResponse (Host& host, Wiring wiring = Wiring::separate,
                                        std::vector<uint32_t> blockSizes = { 256 })
    {
        std::vector<float> left (responseLength, 0.0f), right (responseLength, 0.0f);
        std::vector<float> outLeft (responseLength), outRight (responseLength);
        left[0] = 1.0f;

        // In place, each output overwrites its own input; crossed, the right
        // input's buffer receives the left output and the other way round.
        float* in[2] = { left.data(), right.data() };
        float* out[2] = { outLeft.data(), outRight.data() };

        if (wiring == Wiring::inPlace)
        {
            out[0] = left.data();
            out[1] = right.data();
        }
        else if (wiring == Wiring::crossed)
        {
            out[0] = right.data();
            out[1] = left.data();
        }

        for (uint32_t done = 0, block = 0; done < responseLength; ++block)
        {
            const uint32_t frames = std::min (blockSizes[block % blockSizes.size()], responseLength - done);

            for (uint32_t ch = 0; ch < 2; ++ch)
            {
                descriptor().connect_port (host.instance, ch, in[ch] + done);
                descriptor().connect_port (host.instance, 2 + ch, out[ch] + done);
            }

            host.runFrames (frames);
            done += frames;
        }

        for (uint32_t ch = 0; ch < 2; ++ch)
        {
            descriptor().connect_port (host.instance, ch, host.in[ch].data());
            descriptor().connect_port (host.instance, 2 + ch, host.out[ch].data());
        }

        std::vector<float> response (out[0], out[0] + responseLength);
        response.insert (response.end(), out[1], out[1] + responseLength);
        return response;
    }

    // A state with a long modulated tail, the dry signal in the mix and the
    // tables this instance drew.
    SavedState stateToRecall()
    {
        Host host;
        host.controls[wet] = 0.3f;
        host.controls[lfoDepth] = 30.0f;
        host.controls[resonance] = 1.0f;
        host.controls[numStages] = 100.0f;
        host.controls[pitch] = -3.0f;
        host.run (8);
        return host.save();
    }

    // Instantiate, restore, activate, impulse: what the saved state produces.
    std::vector<float> responseOf (SavedState state, double sampleRate = 48000.0)
    {
        Host host (sampleRate, false);
        EXPECT_EQ (host.restore (state), LV2_STATE_SUCCESS);
        host.activate();
        return impulseResponse (host);
    }

    SavedState crafted (const SavedState& like, std::vector<char> bytes, uint32_t type = 0)
    {
        return { like.key, type != 0 ? type : like.type, std::move (bytes) };
    }

    std::vector<char> wrapped (const std::string& xml, int claimedLength = -1)
    {
        std::vector<char> bytes { 'V', 'C', '2', '!' };
        const int length = claimedLength >= 0 ? claimedLength : (int) xml.size();

        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((char) ((length >> shift) & 0xff));

        bytes.insert (bytes.end(), xml.begin(), xml.end());
        bytes.push_back (0);
        return bytes;
    }

    // With an editor open this thread is the framework's message thread, and
    // here it waits for another thread's restore and save without serving its
    // loop, as a host's UI thread does while it waits for a worker. Should they
    // wait for the message thread, the loop is served after a while so that the
    // test can end.
    std::vector<float> restoreAndSaveWhileTheUiThreadWaits (const SavedState& state)
    {
        if (! haveDisplay())
            return {};

        Host host;
        host.run (20);
        UiHost editor (host);
        EXPECT_NE (editor.handle, nullptr);
        editor.idleFor (100);

        auto worker = std::async (std::launch::async, [&host, state]
        {
            auto s = state;
            host.restore (s);
            return host.save().bytes == state.bytes;
        });

        if (worker.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "restore and save waited for the UI thread";

            while (worker.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready)
                editor.idleFor (10);
        }

        EXPECT_TRUE (worker.get()) << "the state saved is the one restored";
        editor.idleFor (100);
        host.deactivate();
        host.activate();
        return impulseResponse (host);
    }
}

TEST (Lv2Lifecycle, EveryHostSequenceEndsWithTheSavedStatesImpulseResponse)
{
    const auto state = stateToRecall();
    const auto expected = responseOf (state);
    ASSERT_GT (*std::max_element (expected.begin() + 2000, expected.end()), 1.0e-4f) << "the response has a tail";

    struct Row
    {
        const char* sequence;
        std::function<std::vector<float>()> run;  // empty: the row could not run here
    };

    const Row rows[] = {
        { "instantiate, restore, activate, run", [&] { return responseOf (state); } },

        { "instantiate, activate, restore, run", [&]
          {
              Host host;
              auto s = state;
              EXPECT_EQ (host.restore (s), LV2_STATE_SUCCESS);
              return impulseResponse (host);
          } },

        { "run, deactivate, activate: no old tail", [&]
          {
              Host host;
              auto s = state;
              host.restore (s);
              host.run (20);
              host.deactivate();
              host.activate();
              return impulseResponse (host);
          } },

        { "a state saved at another rate (LV2 fixes the rate per instance)", [&]
          {
              Host other (96000.0, false);
              auto s = state;
              other.restore (s);
              other.activate();
              other.run (20);
              auto resaved = other.save();
              EXPECT_EQ (resaved.bytes, state.bytes) << "the state does not depend on the rate";
              return responseOf (resaved);
          } },

        { "block size changing between runs, past the plugin's own block", [&]
          {
              Host host (48000.0, false);
              auto s = state;
              host.restore (s);
              host.activate();
              return impulseResponse (host, Wiring::separate, { 1, 17, 512, 1500, 4096, 64, 513 });
          } },

        { "in-place buffers", [&]
          {
              Host host (48000.0, false);
              auto s = state;
              host.restore (s);
              host.activate();
              return impulseResponse (host, Wiring::inPlace, { 256, 1000 });
          } },

        { "crossed buffers (audio_in_2 is audio_out_1, audio_in_1 is audio_out_2)", [&]
          {
              Host host (48000.0, false);
              auto s = state;
              host.restore (s);
              host.activate();
              return impulseResponse (host, Wiring::crossed, { 256, 1000 });
          } },

        { "zero-frame runs, connected and not", [&]
          {
              Host host (48000.0, false);
              auto s = state;
              host.restore (s);
              host.activate();
              host.runFrames (0);

              for (uint32_t port = 0; port < 4; ++port)
                  descriptor().connect_port (host.instance, port, nullptr);

              host.runFrames (0);
              host.runFrames (64);  // no audio buffers: nothing to do, nothing to crash on
              host.deactivate();
              host.activate();
              return impulseResponse (host);
          } },

        { "restore and save from a second thread while the UI thread waits for them",
          [&] { return restoreAndSaveWhileTheUiThreadWaits (state); } },

        { "many instances made and cleaned up on several threads at once", [&]
          {
              std::atomic<int> wrong { 0 };
              std::vector<std::thread> threads;

              for (int t = 0; t < 4; ++t)
                  threads.emplace_back ([&]
                  {
                      for (int i = 0; i < 5; ++i)
                          if (responseOf (state) != expected)
                              ++wrong;
                  });

              for (auto& thread : threads)
                  thread.join();

              EXPECT_EQ (wrong.load(), 0) << "instances made on other threads sounded different";
              return responseOf (state);
          } },

        { "crafted states are refused and change nothing", [&]
          {
              Host host (48000.0, false);
              auto s = state;
              host.restore (s);

              const auto& good = state.bytes;
              const std::vector<char> halfway (good.begin(), good.begin() + (long) good.size() / 2);
              auto badMagic = good;
              badMagic[0] = 'X';

              const std::pair<const char*, SavedState> bad[] = {
                  { "empty", crafted (state, {}) },
                  { "a header cut short", crafted (state, { 'V', 'C', '2', '!', 0x10 }) },
                  { "cut in half", crafted (state, halfway) },
                  { "the wrong magic", crafted (state, badMagic) },
                  { "a length past the end, unclosed", crafted (state, wrapped ("<Parameters", 0x7fffffff)) },
                  { "a negative length, unclosed", crafted (state, wrapped ("<Parameters width=\"3\"", -2)) },
                  { "an attribute left open", crafted (state, wrapped ("<Parameters springACoeffs=\"0.1")) },
                  { "another root", crafted (state, wrapped ("<Other width=\"3\"/>")) },
                  { "not UTF-8", crafted (state, wrapped ("\xff\xfe<\x00P\x00")) },
                  { "a string, not a chunk", crafted (state, good, host.urid (LV2_ATOM__String)) },
              };

              for (auto [what, b] : bad)
              {
                  host.restore (b);
                  EXPECT_EQ (host.save().bytes, state.bytes) << "a state with " << what << " changed what was held";
              }

              host.activate();
              return impulseResponse (host);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.sequence);
        const auto response = row.run();

        if (response.empty())
        {
            std::printf ("(not run here: %s)\n", row.sequence);
            continue;
        }

        const auto differ = std::mismatch (response.begin(), response.end(), expected.begin());
        EXPECT_TRUE (differ.first == response.end())
            << row.sequence << ": the response differs at frame " << (differ.first - response.begin()) % responseLength
            << " of the " << (differ.first - response.begin() < (long) responseLength ? "left" : "right")
            << " output: " << *differ.first << " instead of " << *differ.second;
    }
}

TEST (Lv2Ui, RandomAllpassTellsTheHostThatTheStateChanged)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X server (run under xvfb-run)";

    Host host;
    UiHost editor (host);
    ASSERT_NE (editor.handle, nullptr);
    editor.idleFor (300);
    host.run (1);
    ASSERT_TRUE (host.notices().empty()) << "nothing to tell yet";

    const auto before = host.save();
    editor.click (546, 145);  // "Random Allpass", below "Wet Only"
    editor.idleFor (300);
    ASSERT_NE (host.save().bytes, before.bytes) << "the click drew new tables";

#ifdef TARROWIN_REALTIME_HOOKS
    realtime_hooks::allocations = 0;
    realtime_hooks::locks = 0;
    realtime_hooks::onTheAudioPath ([&] { host.run (1); });
    EXPECT_EQ (realtime_hooks::allocations.load(), 0);
    EXPECT_EQ (realtime_hooks::locks.load(), 0);
#else
    host.run (1);
#endif

    const auto stateChanged = host.urid ("http://lv2plug.in/ns/ext/state#StateChanged");
    EXPECT_EQ (host.notices(), std::vector<LV2_URID> { stateChanged }) << "one notice, in the run after the click";
    host.run (1);
    EXPECT_TRUE (host.notices().empty()) << "told once";

    // The host knows of a restore it made itself, here one that brings back the
    // tables from before the click.
    auto saved = before;
    ASSERT_EQ (host.restore (saved), LV2_STATE_SUCCESS);
    ASSERT_EQ (host.save().bytes, before.bytes) << "the restore brought the earlier tables back";
    host.run (1);
    EXPECT_TRUE (host.notices().empty()) << "a restore by the host is not echoed";
}
