// Loads the built LV2 plugin as a host does (dlopen, lv2_descriptor) and checks
// what only the wrapper decides: that run() takes the control ports into the
// processing without allocating, locking or calling the system, and that a
// restored state survives the host's untouched ports.

#include "../RealtimeHooks.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr uint32_t blockSize = 256;
    constexpr uint32_t firstControl = 4;

    // Control port indices, in the parameters' order.
    enum Control : uint32_t { width, resonance, coupling, damping, lfoRate, lfoDepth, wet, muteDry,
                              densityA, densityB, numStages, pitch, controlCount };

    const std::array<float, controlCount> defaults { 500.0f, 0.65f, 0.2f, 0.4f, 0.1f, 0.2f, 0.5f, 0.0f,
                                                     223.0f, 307.0f, 32.0f, 0.0f };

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

    const LV2_Descriptor& descriptor()
    {
        static void* library = dlopen (TARROWIN_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (library, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        return *entry (0);
    }

    struct SavedState
    {
        uint32_t key = 0, type = 0;
        std::vector<char> bytes;
    };

    // One plugin instance with its ports, as a host holds it.
    struct Host
    {
        Host()
        {
            const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
            const LV2_Feature* features[] = { &mapFeature, nullptr };
            instance = descriptor().instantiate (&descriptor(), 48000.0, TARROWIN_LV2_BUNDLE, features);
            controls = defaults;

            for (uint32_t ch = 0; ch < 2; ++ch)
            {
                descriptor().connect_port (instance, ch, in[ch].data());
                descriptor().connect_port (instance, 2 + ch, out[ch].data());
            }

            for (uint32_t i = 0; i < controlCount; ++i)
                descriptor().connect_port (instance, firstControl + i, &controls[i]);

            descriptor().activate (instance);
        }

        ~Host()
        {
            descriptor().deactivate (instance);
            descriptor().cleanup (instance);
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

                descriptor().run (instance, blockSize);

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

        UridMap map;
        LV2_Handle instance = nullptr;
        std::array<std::array<float, blockSize>, 2> in {}, out {};
        std::array<float, controlCount> controls {};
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
    fresh.run (4);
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

TEST (Lv2Plugin, RunNeitherAllocatesNorLocks)
{
    Host host;
    host.controls[numStages] = 256.0f;
    host.run (2);

    realtime_hooks::allocations = 0;
    realtime_hooks::locks = 0;

    // Every block moves every control, as dense automation would.
    for (int block = 0; block < 50; ++block)
    {
        for (uint32_t i = 0; i < controlCount; ++i)
            host.controls[i] = defaults[i] * (block % 2 == 0 ? 1.0f : 0.9f) + (i == muteDry ? (float) (block % 2) : 0.0f);

        realtime_hooks::onTheAudioPath ([&] { host.run (1); });
    }

    EXPECT_EQ (realtime_hooks::allocations.load(), 0);
    EXPECT_EQ (realtime_hooks::locks.load(), 0);
}

TEST (Lv2Plugin, RunMakesNoSystemCalls)
{
    Host host;
    host.run (2);

    const int probe = realtime_hooks::runWithoutSystemCalls ([] {});

    if (! WIFEXITED (probe) || WEXITSTATUS (probe) != 0)
        GTEST_SKIP() << "seccomp filters are not available here";

    const int status = realtime_hooks::runWithoutSystemCalls ([&host]
    {
        for (int block = 0; block < 50; ++block)
        {
            host.controls[wet] = block % 2 == 0 ? 0.3f : 0.6f;
            host.controls[numStages] = block % 2 == 0 ? 10.0f : 200.0f;
            host.run (1);
        }
    });

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "run() made a system call (child ended with status " << status << ")";
}
