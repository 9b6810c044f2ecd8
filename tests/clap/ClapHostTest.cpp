// The built CLAP in a host of our own (ClapHost.h: clap-helpers at its strictest
// checking level, a wrong thread or activation state in either direction ends
// the run), against the VST3 built from the same processor: every row that makes
// sound must give the VST3's output bits for the same state and the same input.

#include "ClapHost.h"
#include "../vst3/Vst3Host.h"
#include "processor/ParameterTable.h"

#ifdef TARROWIN_REALTIME_HOOKS
#include "../RealtimeExpectations.h"
#endif

#ifdef TARROWIN_LV2_BINARY
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

using test_clap_host::Bytes;
using test_clap_host::Instance;
using test_clap_host::ParameterChange;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int responseLength = 16384;

    // The plugins built beside this test, or other copies named in the environment.
    const char* binary (const char* variable, const char* built)
    {
        const char* named = std::getenv (variable);
        return named != nullptr ? named : built;
    }

    const test_clap_host::Module& clapModule()
    {
        static const test_clap_host::Module loaded (binary ("TARROWIN_CLAP_BINARY", TARROWIN_CLAP_BINARY));
        return loaded;
    }

    const vst3_host::Module& vst3Module()
    {
        static const vst3_host::Module loaded (binary ("TARROWIN_VST3_BINARY", TARROWIN_VST3_BINARY));
        return loaded;
    }

    Bytes readFile (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    }

    // The framework's hash of a parameter's id, which the CLAP wrapper takes as
    // the CLAP id (and the VST3 wrapper too, without its top bit). Hosts keep
    // these ids in their sessions and automation.
    clap_id clapIdOf (const char* id)
    {
        uint32_t hash = 0;
        for (const char* c = id; *c != 0; ++c)
            hash = 31 * hash + (uint32_t) (unsigned char) *c;
        return hash;
    }

    Steinberg::Vst::ParamID vst3IdOf (const char* id) { return clapIdOf (id) & 0x7fffffffu; }

    std::vector<float> impulse (int length)
    {
        std::vector<float> input ((size_t) length * 2);
        input[0] = input[(size_t) length] = 1.0f;
        return input;
    }

    std::vector<float> noise (int length)
    {
        std::minstd_rand rng (7);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> input ((size_t) length * 2);
        std::generate (input.begin(), input.end(), [&] { return uniform (rng); });
        return input;
    }

    bool isSilent (const std::vector<float>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [] (float x) { return x == 0.0f; });
    }

    // A factory preset with every stage count, restored by the VST3 and saved
    // again: the state a VST3 host keeps in its session.
    const Bytes& vst3State()
    {
        static const Bytes state = []
        {
            vst3_host::Instance instance (vst3Module());
            instance.setState (readFile (TARROWIN_PRESETS_DIR "/dub-splash.tarrowin"));
            return instance.getState();
        }();
        return state;
    }

    // What the VST3 plays from that state at this rate: the reference every row meets.
    const std::vector<float>& vst3Response (double sampleRate)
    {
        static std::map<double, std::vector<float>> responses;
        auto& response = responses[sampleRate];

        if (response.empty())
        {
            vst3_host::Instance instance (vst3Module());
            instance.setState (vst3State());
            instance.activate (sampleRate, block);
            response = instance.impulseResponse (block, responseLength);
            const auto reverb = std::count_if (response.begin() + 1, response.end(), [] (float x) { return x != 0.0f; });
            EXPECT_GT (reverb, responseLength) << "the reference rings: a wrong rate or state would show";
        }

        return response;
    }

    // The same state as the CLAP saves it.
    const Bytes& clapState()
    {
        static const Bytes state = []
        {
            Instance instance (clapModule());
            EXPECT_TRUE (instance.load (vst3State()));
            return instance.save();
        }();
        return state;
    }

    std::vector<float> clapResponse (Instance& instance, int blockSize = block, bool inPlace = false,
                                     const std::vector<ParameterChange>& firstBlock = {})
    {
        return instance.render (impulse (responseLength), blockSize, inPlace, firstBlock);
    }

    // A parameter's value as a saved state's text writes it (NaN when it is not there).
    float valueIn (const Bytes& state, const std::string& id)
    {
        const std::string text (state.begin(), state.end()), key = "id=\"" + id + "\" value=\"";
        const auto at = text.find (key);
        return at == std::string::npos ? NAN : std::stof (text.substr (at + key.size()));
    }

#ifdef TARROWIN_LV2_BINARY
    // The state the built LV2 saves, through its own state interface, after restoring `state`.
    Bytes savedByTheLv2 (const Bytes& state)
    {
        void* library = dlopen (TARROWIN_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (library, nullptr) << dlerror();
        using DescriptorOf = const LV2_Descriptor* (*) (uint32_t);
        const auto& lv2 = *reinterpret_cast<DescriptorOf> (dlsym (library, "lv2_descriptor")) (0);

        std::vector<std::string> uris;
        LV2_URID_Map map { &uris, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        {
            auto& all = *static_cast<std::vector<std::string>*> (handle);
            auto at = std::find (all.begin(), all.end(), uri);
            if (at == all.end())
                at = all.insert (all.end(), uri);
            return (LV2_URID) (at - all.begin() + 1);
        } };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature* features[] { &mapFeature, nullptr };
        auto* instance = lv2.instantiate (&lv2, rate, TARROWIN_LV2_BUNDLE, features);
        const auto& interface = *static_cast<const LV2_State_Interface*> (lv2.extension_data (LV2_STATE__interface));

        struct Property
        {
            uint32_t key = 0, type = 0;
            Bytes bytes;
        } property;

        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            auto& p = *static_cast<Property*> (handle);
            p.key = key;
            p.type = type;
            p.bytes.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
            return LV2_STATE_SUCCESS;
        };
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& p = *static_cast<Property*> (handle);
            if (key != p.key)
                return nullptr;
            *size = p.bytes.size();
            *type = p.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return p.bytes.data();
        };

        // A first save tells the key and type the plugin keeps its state under.
        interface.save (instance, store, &property, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        property.bytes = state;
        EXPECT_EQ (interface.restore (instance, retrieve, &property, 0, nullptr), LV2_STATE_SUCCESS);
        interface.save (instance, store, &property, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        lv2.cleanup (instance);
        return property.bytes;
    }
#endif
}

TEST (ClapHost, DescriptorPortsAndTimerOfferAStereoReverb)
{
    const auto& descriptor = clapModule().descriptor();
    EXPECT_TRUE (clap_version_is_compatible (descriptor.clap_version));
    EXPECT_STREQ (descriptor.id, TARROWIN_CLAP_ID) << "hosts keep the id in their sessions";
    EXPECT_STREQ (descriptor.name, "Tarrowin");
    EXPECT_STREQ (descriptor.vendor, "varevezovaved");
    EXPECT_STREQ (descriptor.version, TARROWIN_VERSION);

    std::set<std::string> features;
    for (auto* const* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
        features.insert (*feature);
    EXPECT_EQ (features, (std::set<std::string> { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_REVERB,
                                                  CLAP_PLUGIN_FEATURE_STEREO }));

    Instance instance (clapModule());
    auto& plugin = instance.plugin();

    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (plugin.audioPortsCount (isInput), 1u);
        clap_audio_port_info info {};
        ASSERT_TRUE (plugin.audioPortsGet (0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    }

    // On Linux the framework's messages inside the plugin run on the host's timer.
    ASSERT_GE (instance.timerCount(), 1u) << "the plugin registered no timer";
    while (instance.timerCalls == 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        instance.serveMainThread();
    }
}

TEST (ClapHost, ParametersCarryTheTablesIdsNamesRangesDefaultsAndSteps)
{
    using Kind = ParameterTable::Kind;
    Instance instance (clapModule());
    ASSERT_EQ (instance.plugin().paramsCount(), ParameterTable::count);

    for (uint32_t index = 0; index < ParameterTable::count; ++index)
    {
        const auto& p = ParameterTable::parameters[index];
        SCOPED_TRACE (p.id);
        clap_param_info info {};
        ASSERT_TRUE (instance.plugin().paramsGetInfo (index, &info));

        EXPECT_EQ (info.id, clapIdOf (p.id));
        EXPECT_STREQ (info.name, p.name);
        EXPECT_EQ (info.min_value, (double) p.start);
        EXPECT_EQ (info.max_value, (double) p.end);
        EXPECT_FLOAT_EQ ((float) info.default_value, p.defaultValue);
        EXPECT_FLOAT_EQ ((float) instance.parameterValue (info.id), p.defaultValue) << "a new instance is at the defaults";
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // Stepped in CLAP means whole numbers: a host then offers no value between them.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, p.kind == Kind::integer || p.kind == Kind::toggle);
    }
}

// Texts a host shows and a user types: a value's text reads back to a value
// with the same text, and a typed text's value shows as a text that reads back
// to that value again.
TEST (ClapHost, ValuesAndTextsConvertBothWays)
{
    using Kind = ParameterTable::Kind;
    Instance instance (clapModule());
    auto& plugin = instance.plugin();

    for (const auto& p : ParameterTable::parameters)
    {
        const auto id = clapIdOf (p.id);
        const bool whole = p.kind == Kind::integer || p.kind == Kind::toggle;
        const double tolerance = std::max ((double) p.interval / 2, (p.end - p.start) * 1e-6);

        for (const double value : { (double) p.start, (double) p.defaultValue, (double) p.end, p.start + 0.37 * (p.end - p.start) })
        {
            SCOPED_TRACE (std::string (p.id) + " at " + std::to_string (value));
            char text[256] {}, again[256] {};
            double back = NAN, backAgain = NAN;
            ASSERT_TRUE (plugin.paramsValueToText (id, value, text, sizeof (text)));
            ASSERT_TRUE (plugin.paramsTextToValue (id, text, &back)) << text;
            ASSERT_TRUE (plugin.paramsValueToText (id, back, again, sizeof (again)));
            ASSERT_TRUE (plugin.paramsTextToValue (id, again, &backAgain));

            EXPECT_STREQ (again, text);
            EXPECT_EQ (backAgain, back);
            if (whole)
                EXPECT_EQ (back, std::round (value)) << text;
            else
                EXPECT_NEAR (back, value, tolerance) << text;
        }
    }
}

TEST (ClapHost, UnknownParameterIdsAreRefusedAndChangeNothing)
{
    const clap_id unknown = clapIdOf ("noSuchParameter");
    Instance instance (clapModule());
    ASSERT_TRUE (instance.load (clapState()));
    auto& plugin = instance.plugin();

    double value = 0.0;
    char text[64] {};
    EXPECT_FALSE (plugin.paramsGetValue (unknown, &value));
    EXPECT_FALSE (plugin.paramsValueToText (unknown, 0.5, text, sizeof (text)));
    EXPECT_FALSE (plugin.paramsTextToValue (unknown, "0.5", &value));

    const std::vector<ParameterChange> change { { unknown, 0, 0.5 } };
    instance.flush (change);
    instance.activate (rate, block);
    instance.flush (change);
    EXPECT_EQ (clapResponse (instance, block, false, change), vst3Response (rate));
    EXPECT_EQ (instance.save(), clapState());
}

// Each activation at any rate and block size, buffers shared or not, sounds as
// the VST3 at that rate: the same instance goes through all of them in turn.
TEST (ClapHost, EveryRateBlockSizeAndBufferLayoutSoundsAsTheVst3)
{
    for (const bool inPlace : { false, true })
    {
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (vst3State()));

        for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int blockSize : { 1, 17, 512, 4096 })
            {
                SCOPED_TRACE (std::to_string ((int) sampleRate) + " Hz, blocks of " + std::to_string (blockSize)
                              + (inPlace ? ", in place" : ", out of place"));
                instance.activate (sampleRate, (uint32_t) blockSize);
                EXPECT_EQ (clapResponse (instance, blockSize, inPlace), vst3Response (sampleRate));
                instance.deactivate();
            }
    }
}

// What was played before a reset or a reactivation must not ring on: a user
// who stops and restarts the transport expects silence to be silent. Each also
// restarts the modulation, so that the next impulse sounds as the saved state's.
TEST (ClapHost, ResetAndReactivationSilenceTheOldTailThenSoundAsSaved)
{
    const std::pair<const char*, std::function<void (Instance&)>> rows[] {
        { "reset on the audio thread", [] (Instance& i) { i.onAudioThread ([&] { i.plugin().reset(); }); } },
        { "deactivated and activated again", [] (Instance& i) { i.deactivate(); i.activate (rate, block); } },
    };

    for (const auto& [name, step] : rows)
    {
        SCOPED_TRACE (name);
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (vst3State()));
        instance.activate (rate, block);
        ASSERT_FALSE (isSilent (instance.render (noise (block * 40), block)));

        step (instance);
        EXPECT_TRUE (isSilent (instance.render (std::vector<float> (block * 16), block)));
        step (instance);
        EXPECT_EQ (clapResponse (instance), vst3Response (rate));
    }
}

// A change flushed with no audio, inactive or between blocks, sounds as the
// same change in the events of the next block; changes inside a block sound as
// the VST3 given the same changes at the same frames (both wrappers apply a
// block's changes before it).
TEST (ClapHost, ParameterChangesSoundAsTheSameChangesInTheVst3)
{
    const auto wet = clapIdOf ("wet"), muteDry = clapIdOf ("muteDry");
    const std::vector<ParameterChange> change { { wet, 0, 0.25 }, { muteDry, 0, 1.0 } };
    const std::vector<ParameterChange> insideTheBlock { { wet, 100, 0.9 }, { muteDry, 200, 1.0 }, { wet, 300, 0.25 } };

    const auto vst3With = [] (const std::vector<vst3_host::ParameterPoint>& points)
    {
        vst3_host::Instance instance (vst3Module());
        instance.setState (vst3State());
        instance.activate (rate, block);
        return instance.impulseResponse (block, responseLength, false, points);
    };
    const auto changed = vst3With ({ { vst3IdOf ("wet"), 0, 0.25 }, { vst3IdOf ("muteDry"), 0, 1.0 } });
    ASSERT_NE (changed, vst3Response (rate)) << "the change is heard";
    const auto changedInside = vst3With ({ { vst3IdOf ("wet"), 100, 0.9 }, { vst3IdOf ("muteDry"), 200, 1.0 },
                                           { vst3IdOf ("wet"), 300, 0.25 } });

    struct Row
    {
        const char* name;
        std::function<std::vector<float> (Instance&)> play;
        const std::vector<float>& expected;
    };

    const Row rows[] {
        { "flushed while inactive", [&] (Instance& i) { i.flush (change); i.activate (rate, block); return clapResponse (i); }, changed },
        { "flushed while active, between blocks", [&] (Instance& i) { i.activate (rate, block); i.flush (change); return clapResponse (i); }, changed },
        { "events at a block's first frame", [&] (Instance& i) { i.activate (rate, block); return clapResponse (i, block, false, change); }, changed },
        { "events inside a block", [&] (Instance& i) { i.activate (rate, block); return clapResponse (i, block, false, insideTheBlock); }, changedInside },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (vst3State()));
        EXPECT_EQ (row.play (instance), row.expected);
        EXPECT_EQ (instance.parameterValue (wet), 0.25);
        EXPECT_EQ (instance.parameterValue (muteDry), 1.0);
        EXPECT_EQ (valueIn (instance.save(), "wet"), 0.25f);
    }
}

// Hosts hand states over in pieces: at most 17 or 23 bytes a call, as some
// stream from disk or network.
TEST (ClapHost, StateRoundTripsByteForByteThroughStreamsOfAnyPieceSize)
{
    ASSERT_GT (clapState().size(), 100u);
    constexpr auto whole = std::numeric_limits<size_t>::max();
    const std::pair<size_t, size_t> pieces[] { { whole, whole }, { 17, 17 }, { 23, 23 }, { 17, 23 }, { 23, 17 } };

    for (const auto& [readPiece, writePiece] : pieces)
    {
        SCOPED_TRACE ("read " + std::to_string (readPiece) + ", written " + std::to_string (writePiece) + " bytes at a time");
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (clapState(), readPiece));
        EXPECT_EQ (instance.save (writePiece), clapState());

        instance.activate (rate, block);
        EXPECT_EQ (clapResponse (instance), vst3Response (rate));
        EXPECT_EQ (instance.save (writePiece), clapState()) << "playing changes nothing saved";
    }
}

TEST (ClapHost, EmptyAndRandomStatesAreRefusedAndChangeNothing)
{
    std::vector<std::pair<std::string, Bytes>> states { { "empty", {} } };
    std::mt19937 rng (20261216);
    for (int n = 1; n <= 3; ++n)
    {
        Bytes random (1 << 20);
        std::generate (random.begin(), random.end(), [&] { return (char) rng(); });
        states.push_back ({ "1 MB of random bytes, #" + std::to_string (n), random });
    }

    Instance instance (clapModule());
    ASSERT_TRUE (instance.load (clapState()));

    for (const auto& [name, state] : states)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (instance.load (state)) << "load says the state was taken";
        EXPECT_EQ (instance.save(), clapState());
    }

    instance.activate (rate, block);
    EXPECT_EQ (clapResponse (instance), vst3Response (rate));
}

// A stream that takes nothing (a full disk) must end the save, not spin in it.
TEST (ClapHost, StateSaveGivesUpOnAStreamThatTakesNothing)
{
    Instance instance (clapModule());
    ASSERT_TRUE (instance.load (clapState()));

    // Past 100 calls it reports an error, so that a plugin that loops stops.
    int calls = 0;
    const clap_ostream takesNothing { &calls, [] (const clap_ostream* stream, const void*, uint64_t) -> int64_t
    {
        return ++*static_cast<int*> (stream->ctx) > 100 ? -1 : 0;
    } };

    EXPECT_FALSE (instance.plugin().stateSave (&takesNothing));
    EXPECT_LE (calls, 100) << "kept writing to a stream that took nothing";
}

// A host's controls show a restored state's values: the plugin asks for a
// rescan, and every value it then reports is the one the state holds. It sends
// them as no value events: a host takes those for a user's moves (it records
// them as automation, or marks the session changed).
TEST (ClapHost, HostControlsFollowARestoredState)
{
    Instance instance (clapModule());
    ASSERT_TRUE (instance.load (clapState()));
    EXPECT_GT (instance.valueRescans, 0) << "no params.rescan after a state load";

    for (const auto& p : ParameterTable::parameters)
        EXPECT_FLOAT_EQ ((float) instance.parameterValue (clapIdOf (p.id)), valueIn (clapState(), p.id)) << p.id;

    instance.activate (rate, block);
    ASSERT_TRUE (instance.load (vst3State()));
    instance.flush ({});
    instance.render (impulse (block), block);
    EXPECT_EQ (instance.valueEventsFromPlugin, 0) << "a restore sent value events to the host";
}

TEST (ClapHost, StatesSavedByTheVst3AndTheLv2SoundAsTheVst3)
{
    std::vector<std::pair<std::string, Bytes>> states { { "saved by the VST3", vst3State() } };
#ifdef TARROWIN_LV2_BINARY
    states.push_back ({ "saved by the LV2", savedByTheLv2 (vst3State()) });
    ASSERT_NE (states.back().second, vst3State()) << "the LV2 writes no VST3 trailer";
#endif

    for (const auto& [name, state] : states)
    {
        SCOPED_TRACE (name);
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (state));
        instance.activate (rate, block);
        EXPECT_EQ (clapResponse (instance), vst3Response (rate));
    }
}

// Every factory preset file loaded as a CLAP state sounds as the VST3 given the
// same bytes and, where the renderer is built, as `tarrowin-render --preset`.
TEST (ClapHost, FactoryPresetsSoundAsTheVst3AndTheRenderer)
{
    constexpr int length = (int) rate;
    std::ifstream index (TARROWIN_PRESETS_DIR "/index.txt");
    int presets = 0;

    for (std::string line; std::getline (index, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream fields (line);
        std::string stem, name;
        std::getline (fields, stem, '\t');
        std::getline (fields, name, '\t');
        SCOPED_TRACE (name);
        ++presets;
        const auto state = readFile (TARROWIN_PRESETS_DIR "/" + stem + ".tarrowin");

        Instance clap (clapModule());
        ASSERT_TRUE (clap.load (state));
        clap.activate (rate, block);
        const auto played = clap.render (impulse (length), block);

        vst3_host::Instance vst3 (vst3Module());
        vst3.setState (state);
        vst3.activate (rate, block);
        EXPECT_EQ (played, vst3.impulseResponse (block, length));

#ifdef TARROWIN_RENDER_PATH
        const std::string wav = testing::TempDir() + "clap-preset.wav";
        const std::string command = std::string ("'") + TARROWIN_RENDER_PATH + "' --quiet --preset '" + name + "' --impulse '" + wav
                                  + "' --seconds 1 --rate 48000 --block-size 512";
        ASSERT_EQ (std::system (command.c_str()), 0) << command;

        // A 32-bit float WAV: the "data" chunk's samples, interleaved.
        const auto file = readFile (wav);
        const std::string text (file.begin(), file.end());
        const auto data = text.find ("data");
        ASSERT_NE (data, std::string::npos);
        ASSERT_EQ (file.size() - (data + 8), (size_t) length * 2 * sizeof (float));
        std::vector<float> rendered ((size_t) length * 2);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (&rendered[(size_t) (ch * length + i)], file.data() + data + 8 + (i * 2 + ch) * sizeof (float), sizeof (float));
        EXPECT_EQ (played, rendered) << "differs from tarrowin-render --preset";
#endif
    }

    EXPECT_GE (presets, 12);
}

// Instances each processing on an audio thread of their own at the same time,
// while the main thread saves their states, as a session autosaves during playback.
TEST (ClapHost, ManyInstancesOnTheirOwnAudioThreadsAtOnceEachSoundAsSaved)
{
    constexpr int count = 6;
    const auto input = impulse (responseLength);
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::vector<float>> outputs (count);

    for (int n = 0; n < count; ++n)
    {
        instances.push_back (std::make_unique<Instance> (clapModule()));
        ASSERT_TRUE (instances.back()->load (clapState()));
        instances.back()->activate (rate, block);
    }

    for (int n = 0; n < count; ++n)
        instances[(size_t) n]->startRender (input, outputs[(size_t) n], n % 2 == 0 ? block : 17);

    for (auto& instance : instances)
        EXPECT_EQ (instance->save(), clapState());

    for (int n = 0; n < count; ++n)
    {
        instances[(size_t) n]->finishAudioThreadJob();
        EXPECT_EQ (outputs[(size_t) n], vst3Response (rate)) << "instance " << n;
    }
}

// The host's reverb tail: how long a host keeps processing after the input stops.
TEST (ClapHost, TailIsReportedAtTheDefaults)
{
    Instance instance (clapModule());
    instance.activate (rate, block);
    ASSERT_TRUE (instance.plugin().canUseTail());
    EXPECT_GT (instance.plugin().tailGet(), 0u);
}

// A parameter event that moves the tail reaches the host as tail.changed (from
// a later process: the main thread sees the new tail first).
TEST (ClapHost, TailChangedFollowsAParameterThatMovesTheTail)
{
    Instance instance (clapModule());
    instance.activate (rate, block);
    const auto before = instance.plugin().tailGet();

    instance.render (impulse (block), block, false, { { clapIdOf ("damping"), 0, 0.05 } });
    instance.render (impulse (block), block);

    EXPECT_NE (instance.plugin().tailGet(), before) << "the change should move the tail";
    EXPECT_EQ (instance.tailChanges, 1);
}

// A host that asks on the audio thread between a parameter event and the main
// thread's catching up is told the tail is infinite (never shorter than the
// truth), and hears tail.changed once the tail is settled, even when the event
// left it where it was.
TEST (ClapHost, TailAskedOnTheAudioThreadNeverOutrunsAChange)
{
    Instance instance (clapModule());
    instance.activate (rate, block);
    const auto before = instance.plugin().tailGet();

    std::vector<float> in[2] { std::vector<float> (block, 0.0f), std::vector<float> (block, 0.0f) }, out[2] { in[0], in[1] };
    float* inputs[] { in[0].data(), in[1].data() };
    float* outputs[] { out[0].data(), out[1].data() };
    const auto events = instance.events ({ { clapIdOf ("wet"), 0, 0.3 } });

    uint32_t outrun = 0;
    instance.onAudioThread ([&] {
        instance.process (inputs, outputs, block, events);
        outrun = instance.plugin().tailGet();
    });
    EXPECT_EQ (outrun, (uint32_t) INT32_MAX);

    instance.render (impulse (block), block);
    instance.render (impulse (block), block);
    EXPECT_EQ (instance.plugin().tailGet(), before) << "the wet gain does not move the tail";
    EXPECT_EQ (instance.tailChanges, 1);
}

#ifdef TARROWIN_REALTIME_HOOKS
namespace
{
    // Ten seconds of audio.
    constexpr int blocksToCount = 938;

    // Automation as hosts send it: three parameters moved before every block,
    // to values that differ from block to block. Made up front, so the host's
    // side of a block allocates nothing.
    std::vector<test_clap_host::InputEvents> automation (Instance& instance, int blocks)
    {
        std::vector<test_clap_host::InputEvents> lists;
        lists.reserve ((size_t) blocks);
        for (int b = 0; b < blocks; ++b)
        {
            const double phase = (double) (b % 64) / 64.0;
            lists.push_back (instance.events ({ { clapIdOf ("wet"), 0, 0.3 + 0.4 * phase },
                                                { clapIdOf ("damping"), 0, 0.7 - 0.4 * phase },
                                                { clapIdOf ("coupling"), 0, 0.1 + 0.2 * phase } }));
        }
        return lists;
    }

    using RealtimeCounts = realtime_hooks::Counts;

    // What the plugin costs on the audio thread from the first process call
    // after activation on: whatever it sets up once must be set up before
    // then, not on a host's first block. The system calls are caught in a
    // child process whose blocks are also the instance's first ones (the
    // child plays a copy of it), the locks and allocations in this process.
    RealtimeCounts countProcessFromTheFirstBlock (Instance& instance, bool automated)
    {
        const auto changes = automation (instance, automated ? blocksToCount : 0);
        const auto none = instance.events ({});
        const auto eventsOf = [&] (int b) -> const test_clap_host::InputEvents&
        {
            return automated ? changes[(size_t) b] : none;
        };

        const auto input = noise (block);
        std::vector<float> in[2] { { input.begin(), input.begin() + block }, { input.begin() + block, input.end() } };
        std::vector<float> out[2] { in[0], in[1] };
        float* inputs[] { in[0].data(), in[1].data() };
        float* outputs[] { out[0].data(), out[1].data() };

        RealtimeCounts counts;
        instance.onAudioThread ([&]
        {
            counts.status = realtime_hooks::runWithoutSystemCalls ([&]
            {
                for (int b = 0; b < 64; ++b)
                    instance.process (inputs, outputs, block, eventsOf (b));
            });

            realtime_hooks::allocations = 0;
            realtime_hooks::locks = 0;
            realtime_hooks::onTheAudioPath ([&]
            {
                for (int b = 0; b < blocksToCount; ++b)
                    instance.process (inputs, outputs, block, eventsOf (b));
            });
            counts.allocations = realtime_hooks::allocations.load();
            counts.locks = realtime_hooks::locks.load();
        });
        return counts;
    }

    void expectRealtimeSafe (const RealtimeCounts& counts) { realtime_hooks::expectRealtimeSafe (counts, blocksToCount); }
}

// Without this, a zero below could mean the hooks never see the plugin at all:
// a state save writes the framework's XML and takes the processor's state lock.
TEST (ClapHost, TheHooksSeeThePluginsOwnCalls)
{
    Instance instance (clapModule());
    instance.activate (rate, block);

    // A sink that never grows: what is counted is the plugin's alone.
    struct Sink
    {
        std::vector<char> bytes = std::vector<char> (1 << 20);
        size_t used = 0;
    } sink;
    const clap_ostream stream { &sink, [] (const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& to = *static_cast<Sink*> (s->ctx);
        const auto n = (size_t) std::min<uint64_t> (size, to.bytes.size() - to.used);
        std::memcpy (to.bytes.data() + to.used, buffer, n);
        to.used += n;
        return (int64_t) n;
    } };

    realtime_hooks::allocations = 0;
    realtime_hooks::locks = 0;
    bool saved = false;
    realtime_hooks::onTheAudioPath ([&] { saved = instance.plugin().stateSave (&stream); });

    ASSERT_TRUE (saved);
    EXPECT_GT (realtime_hooks::allocations.load(), 0) << "state.save writes the framework's XML";
    EXPECT_GT (realtime_hooks::locks.load(), 0) << "state.save takes the processor's state lock";
}

// The plugin's process, parameter events included, allocates nothing, takes no
// lock and makes no system call (RealtimeHooks.h says how that is seen), from
// a host's first block on.
TEST (ClapHost, ProcessNeitherAllocatesNorLocksNorCallsTheSystem)
{
    for (const bool automated : { false, true })
    {
        SCOPED_TRACE (automated ? "three parameters changed before every block" : "no parameter changes");
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (clapState()));
        instance.activate (rate, block);
        expectRealtimeSafe (countProcessFromTheFirstBlock (instance, automated));
    }
}
#endif

#ifdef TARROWIN_CLAP_EDITOR
// Last: Xlib's macros (None, Status, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

// An open editor listens to every parameter: what it hears of the host's
// automation must reach it without the audio thread telling it, and the host
// must not hear its own automation back as a user's edits. The editor lives in
// an X window of the host's (the gui extension's embedding), and the main
// thread serves its timers all the while, as a host's does while it plays.
TEST (ClapHostEditor, ProcessWithTheEditorOpenNeitherAllocatesNorLocksNorCallsTheSystem)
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
        Instance instance (clapModule());
        ASSERT_TRUE (instance.load (clapState()));
        instance.activate (rate, block);

        auto& plugin = instance.plugin();
        ASSERT_TRUE (plugin.canUseGui());
        ASSERT_TRUE (plugin.guiIsApiSupported (CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (plugin.guiCreate (CLAP_WINDOW_API_X11, false));
        clap_window parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window;
        EXPECT_TRUE (plugin.guiSetParent (&parent));
        EXPECT_TRUE (plugin.guiShow());
        const auto settle = [&instance]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
            while (std::chrono::steady_clock::now() < until)
            {
                instance.serveMainThread();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        };
        settle();

        // The editor's own window, reparented into ours: it is really open.
        Window root = 0, parentOfOurs = 0, *children = nullptr;
        unsigned int childCount = 0;
        XQueryTree (display, window, &root, &parentOfOurs, &children, &childCount);
        if (children != nullptr)
            XFree (children);
        EXPECT_GT (childCount, 0u) << "the editor is not in the host's window";

        expectRealtimeSafe (countProcessFromTheFirstBlock (instance, true));
        settle();
        EXPECT_EQ (instance.valueEventsFromPlugin.load(), 0) << "the host's own automation came back as edits";

        plugin.guiHide();
        plugin.guiDestroy();
    }

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}
#endif
