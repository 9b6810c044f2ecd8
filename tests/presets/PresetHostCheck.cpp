// Loads every factory preset the way hosts do and checks that it sounds exactly
// as `tarrowin-render --preset NAME` renders it:
//   - LV2, through lilv (the LV2 project's own host library, as jalv, Ardour and
//     Carla use it): the bundle lists each preset with its name, and applying it
//     sets every control port to the preset's value and restores the whole state;
//   - VST3, through the framework's VST3 hosting and the VST3 SDK's preset-file
//     reader: each NAME.vstpreset loads into the built plugin.
// The stereo impulse response of each, 2 s at 48 kHz, must equal the renderer's
// sample for sample.
//
//   PresetHostCheck LV2_BUNDLE PLUGIN_URI VST3_BUNDLE VST3_PRESET_DIR TARROWIN_RENDER

#include "CommandLineApplication.h"
#include "FactoryPresets.h"
#include "processor/TarrowinAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int seconds = 2;
    constexpr int frames = (int) sampleRate * seconds;

    int failures = 0;

    void check (bool passed, const juce::String& what)
    {
        std::printf ("%s %s\n", passed ? "PASS" : "FAIL", what.toRawUTF8());
        std::fflush (stdout);
        failures += passed ? 0 : 1;
    }

    using Stereo = juce::AudioBuffer<float>;

    // Index of the first sample where the two differ, or -1 when they are equal bit for bit.
    juce::String firstDifference (const Stereo& a, const Stereo& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return juce::String (a.getNumChannels()) + "x" + juce::String (a.getNumSamples()) + " frames against "
                 + juce::String (b.getNumChannels()) + "x" + juce::String (b.getNumSamples());

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                    return "channel " + juce::String (ch) + ", frame " + juce::String (i) + ": "
                         + juce::String::formatted ("%.9g against %.9g", (double) a.getSample (ch, i), (double) b.getSample (ch, i));

        return {};
    }

    // The renderer's impulse response of the preset, read back from its WAV file.
    std::optional<Stereo> rendered (const juce::File& renderer, const juce::String& name, const juce::File& folder)
    {
        const auto wav = folder.getChildFile ("reference.wav");
        wav.deleteFile();
        juce::ChildProcess process;
        const juce::StringArray command { renderer.getFullPathName(), "--preset", name, "--impulse", wav.getFullPathName(),
                                          "--seconds", juce::String (seconds), "--rate", juce::String ((int) sampleRate),
                                          "--block-size", juce::String (blockSize), "--quiet" };

        if (! process.start (command) || ! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
            return std::nullopt;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

        if (reader == nullptr)
            return std::nullopt;

        Stereo audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    Stereo impulse()
    {
        Stereo audio (2, frames);
        audio.clear();
        audio.setSample (0, 0, 1.0f);
        audio.setSample (1, 0, 1.0f);
        return audio;
    }

    //==========================================================================
    struct UridMap
    {
        std::vector<std::string> uris;
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle self, const char* uri) -> LV2_URID
        {
            auto& all = static_cast<UridMap*> (self)->uris;

            for (size_t i = 0; i < all.size(); ++i)
                if (all[i] == uri)
                    return (LV2_URID) (i + 1);

            all.emplace_back (uri);
            return (LV2_URID) all.size();
        } };
        LV2_Feature feature { LV2_URID__map, &map };
    };

    struct Lv2Host
    {
        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        UridMap urids;
        std::map<std::string, LilvNode*> presetsByLabel;

        Lv2Host (const juce::String& bundleFolder, const juce::String& uri)
        {
            auto* bundle = lilv_new_file_uri (world, nullptr, (bundleFolder + "/").toRawUTF8());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            auto* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
            lilv_node_free (pluginUri);

            if (plugin == nullptr)
                return;

            auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
            auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
            LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);

            LILV_FOREACH (nodes, i, presets)
            {
                const auto* preset = lilv_nodes_get (presets, i);
                lilv_world_load_resource (world, preset);

                if (auto* name = lilv_world_get (world, preset, label, nullptr))
                {
                    presetsByLabel[lilv_node_as_string (name)] = lilv_node_duplicate (preset);
                    lilv_node_free (name);
                }
            }

            lilv_nodes_free (presets);
            lilv_node_free (label);
            lilv_node_free (presetClass);
        }

        ~Lv2Host()
        {
            for (auto& [label, node] : presetsByLabel)
                lilv_node_free (node);

            lilv_world_free (world);
        }

        struct Run
        {
            std::vector<float> controls;
            Stereo audio;
            bool ok = false;
        };

        // Applies the preset to a new instance as jalv does (lilv_state_restore
        // with a port setter), then plays the impulse through it.
        Run play (const LilvNode* preset)
        {
            Run result;
            result.controls.assign (ParameterTable::count, std::numeric_limits<float>::quiet_NaN());
            const LV2_Feature* features[] = { &urids.feature, nullptr };
            LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
            LilvState* state = lilv_state_new_from_world (world, &urids.map, preset);

            if (instance == nullptr || state == nullptr)
            {
                if (state != nullptr) lilv_state_free (state);
                if (instance != nullptr) lilv_instance_free (instance);
                return result;
            }

            struct Ports { const LilvPlugin* plugin; LilvWorld* world; std::vector<float>* controls; LV2_URID floatType; };
            Ports ports { plugin, world, &result.controls, urids.map.map (urids.map.handle, LV2_ATOM__Float) };

            lilv_state_restore (state, instance,
                                [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
                                {
                                    auto& p = *static_cast<Ports*> (user);
                                    auto* symbolNode = lilv_new_string (p.world, symbol);
                                    const auto* port = lilv_plugin_get_port_by_symbol (p.plugin, symbolNode);
                                    lilv_node_free (symbolNode);

                                    if (port == nullptr || size != sizeof (float) || type != p.floatType)
                                        return;

                                    const auto index = lilv_port_get_index (p.plugin, port);

                                    if (index >= 4 && index < 16)
                                        std::memcpy (&(*p.controls)[index - 4], value, sizeof (float));
                                },
                                &ports, 0, features);
            lilv_state_free (state);

            Stereo in = impulse();
            result.audio.setSize (2, frames);
            std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
            lilv_instance_connect_port (instance, 0, inL.data());
            lilv_instance_connect_port (instance, 1, inR.data());
            lilv_instance_connect_port (instance, 2, outL.data());
            lilv_instance_connect_port (instance, 3, outR.data());

            for (uint32_t i = 0; i < ParameterTable::count; ++i)
                lilv_instance_connect_port (instance, 4 + i, &result.controls[i]);

            lilv_instance_activate (instance);

            for (int done = 0; done < frames; done += blockSize)
            {
                const int n = std::min (blockSize, frames - done);
                std::memcpy (inL.data(), in.getReadPointer (0, done), (size_t) n * sizeof (float));
                std::memcpy (inR.data(), in.getReadPointer (1, done), (size_t) n * sizeof (float));
                lilv_instance_run (instance, (uint32_t) n);
                result.audio.copyFrom (0, done, outL.data(), n);
                result.audio.copyFrom (1, done, outR.data(), n);
            }

            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
            result.ok = true;
            return result;
        }
    };

    //==========================================================================
    std::optional<Stereo> playVst3 (juce::AudioPluginInstance& plugin, const juce::File& presetFile)
    {
        juce::MemoryBlock bytes;

        if (! presetFile.loadFileAsData (bytes))
            return std::nullopt;

        plugin.prepareToPlay (sampleRate, blockSize);

        // As a host loads a preset the user picks: into the running plugin.
        if (! juce::VST3PluginFormat::setStateFromVSTPresetFile (&plugin, bytes))
            return std::nullopt;

        Stereo audio = impulse();
        juce::MidiBuffer midi;

        for (int done = 0; done < frames; done += blockSize)
        {
            const int n = std::min (blockSize, frames - done);
            Stereo block (audio.getArrayOfWritePointers(), 2, done, n);
            plugin.processBlock (block, midi);
        }

        plugin.releaseResources();
        return audio;
    }

    int runChecks (const juce::StringArray& args)
    {
        if (args.size() != 5)
        {
            std::fprintf (stderr, "usage: PresetHostCheck LV2_BUNDLE PLUGIN_URI VST3_BUNDLE VST3_PRESET_DIR TARROWIN_RENDER\n");
            return 2;
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto vst3Presets = cwd.getChildFile (args[3]);
        const auto renderer = cwd.getChildFile (args[4]);
        const auto& bank = FactoryPresets::all();
        check (FactoryPresets::check().isEmpty() && bank.size() >= 12 && bank.size() <= 16,
               "the bank holds " + juce::String ((int) bank.size()) + " presets " + FactoryPresets::check());

        juce::TemporaryFile scratchFolder;
        const auto scratch = scratchFolder.getFile();
        scratch.createDirectory();

        Lv2Host lv2 (cwd.getChildFile (args[0]).getFullPathName(), args[1]);
        check (lv2.plugin != nullptr, "lilv finds " + args[1]);
        check (lv2.presetsByLabel.size() == bank.size(), "the LV2 bundle lists " + juce::String ((int) lv2.presetsByLabel.size())
                                                           + " presets, one per factory preset");

        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> types;
        vst3.findAllTypesForFile (types, cwd.getChildFile (args[2]).getFullPathName());
        std::unique_ptr<juce::AudioPluginInstance> vst3Plugin;

        if (! types.isEmpty())
        {
            juce::String error;
            vst3Plugin = vst3.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        }

        check (vst3Plugin != nullptr, "the framework's VST3 hosting loads " + args[2]);
        check (vst3Presets.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size() == (int) bank.size(),
               "one .vstpreset file per factory preset in " + vst3Presets.getFullPathName());

        for (const auto& preset : bank)
        {
            const auto reference = rendered (renderer, preset.name.toUpperCase(), scratch);
            check (reference.has_value(), preset.name + ": tarrowin-render --preset renders it (name in upper case)");

            if (! reference.has_value())
                continue;

            const auto expected = FactoryPresets::parameterValues (preset);

            if (lv2.plugin != nullptr)
            {
                const auto found = lv2.presetsByLabel.find (preset.name.toStdString());
                check (found != lv2.presetsByLabel.end(), preset.name + ": listed by lilv under its name");

                if (found != lv2.presetsByLabel.end())
                {
                    const auto run = lv2.play (found->second);
                    check (run.ok && run.controls == expected, preset.name + ": LV2 preset sets every control port to the preset's value");
                    const auto difference = run.ok ? firstDifference (run.audio, *reference) : juce::String ("no instance");
                    check (difference.isEmpty(), preset.name + ": LV2 preset through lilv renders as tarrowin-render " + difference);
                }
            }

            if (vst3Plugin != nullptr)
            {
                const auto file = vst3Presets.getChildFile (juce::File::createLegalFileName (preset.name) + ".vstpreset");
                const auto audio = playVst3 (*vst3Plugin, file);
                check (audio.has_value(), preset.name + ": the framework's VST3 host loads " + file.getFileName());
                const auto difference = audio.has_value() ? firstDifference (*audio, *reference) : juce::String ("not loaded");
                check (difference.isEmpty(), preset.name + ": .vstpreset through the VST3 host renders as tarrowin-render " + difference);
            }
        }

        scratch.deleteRecursively();
        return failures == 0 ? 0 : 1;
    }
}

START_JUCE_APPLICATION (CommandLineApplication<runChecks>)
