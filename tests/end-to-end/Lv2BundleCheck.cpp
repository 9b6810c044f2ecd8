// Reads the built LV2 bundle with lilv, the LV2 project's own host library, and
// checks what a non-JUCE host learns from it: the plugin, its audio ports, and
// the twelve parameters with their labels, ranges and defaults.
//
//   Lv2BundleCheck BUNDLE_DIR PLUGIN_URI

#include <lilv/lilv.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
    };

    const Expected parameters[] = {
        { "width", "Size", 0.001f, 50000.0f, 500.0f },
        { "resonance", "Feedback", 0.0f, 1.2001f, 0.65f },
        { "coupling", "Coupling", 0.0f, 3.001f, 0.2f },
        { "damping", "Damping", 0.0f, 1.0f, 0.4f },
        { "lfoRate", "Mod Rate", 0.0f, 100.0001f, 0.1f },
        { "lfoDepth", "Mod Depth", 0.0f, 50.0f, 0.2f },
        { "wet", "Wet Gain", 0.0f, 1.0f, 0.5f },
        { "muteDry", "Mute Dry", 0.0f, 1.0f, 0.0f },
        { "densityA", "Density A", 50.0f, 1000.0f, 223.0f },
        { "densityB", "Density B", 50.0f, 1000.0f, 307.0f },
        { "numStages", "Dispersion Stages", 1.0f, 256.0f, 32.0f },
        { "pitch", "Pitch", -24.0f, 12.0f, 0.0f },
    };

    int failures = 0;

    void check (bool passed, const std::string& what)
    {
        std::printf ("%s %s\n", passed ? "PASS" : "FAIL", what.c_str());
        failures += passed ? 0 : 1;
    }

    bool close (float a, float b) { return std::abs (a - b) <= std::abs (b) * 1.0e-6f + 1.0e-7f; }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: Lv2BundleCheck BUNDLE_DIR PLUGIN_URI\n");
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    const std::string bundlePath = std::string (argv[1]) + "/";
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
    lilv_world_load_bundle (world, bundle);

    LilvNode* uri = lilv_new_uri (world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    check (plugin != nullptr, std::string ("the bundle holds ") + argv[2]);

    if (plugin == nullptr)
        return 1;

    LilvNode* name = lilv_plugin_get_name (plugin);
    check (std::string (lilv_node_as_string (name)) == "Tarrowin", "its name is Tarrowin");

    LilvNode* audioPort = lilv_new_uri (world, LV2_CORE_URI "#AudioPort");
    LilvNode* inputPort = lilv_new_uri (world, LV2_CORE_URI "#InputPort");
    LilvNode* outputPort = lilv_new_uri (world, LV2_CORE_URI "#OutputPort");
    check (lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr) == 2, "two audio inputs");
    check (lilv_plugin_get_num_ports_of_class (plugin, audioPort, outputPort, nullptr) == 2, "two audio outputs");

    LilvNode* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
    LilvNodes* declared = lilv_world_find_nodes (world, uri, writable, nullptr);
    check (lilv_nodes_size (declared) == 12, "twelve writable parameters (found " + std::to_string (lilv_nodes_size (declared)) + ")");

    LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* minimum = lilv_new_uri (world, LV2_CORE_URI "#minimum");
    LilvNode* maximum = lilv_new_uri (world, LV2_CORE_URI "#maximum");
    LilvNode* defaultValue = lilv_new_uri (world, LV2_CORE_URI "#default");

    for (const auto& expected : parameters)
    {
        const std::string parameterUri = std::string (argv[2]) + ":" + expected.id;
        LilvNode* parameter = lilv_new_uri (world, parameterUri.c_str());

        const auto read = [&] (LilvNode* property) -> LilvNode* { return lilv_world_get (world, parameter, property, nullptr); };
        LilvNode* l = read (label);
        LilvNode* lo = read (minimum);
        LilvNode* hi = read (maximum);
        LilvNode* def = read (defaultValue);

        const bool complete = lilv_nodes_contains (declared, parameter) && l != nullptr && lo != nullptr && hi != nullptr && def != nullptr;
        const bool right = complete && std::string (lilv_node_as_string (l)) == expected.label
                        && close (lilv_node_as_float (lo), expected.minimum) && close (lilv_node_as_float (hi), expected.maximum)
                        && close (lilv_node_as_float (def), expected.defaultValue);

        check (right, std::string ("\"") + expected.id + "\" is \"" + expected.label + "\" from " + std::to_string (expected.minimum)
                          + " to " + std::to_string (expected.maximum) + ", default " + std::to_string (expected.defaultValue)
                          + (complete ? " (found \"" + std::string (lilv_node_as_string (l)) + "\", " + lilv_node_as_string (lo) + ", "
                                            + lilv_node_as_string (hi) + ", " + lilv_node_as_string (def) + ")"
                                      : " (not fully declared)"));

        for (auto* node : { l, lo, hi, def, parameter })
            lilv_node_free (node);
    }

    lilv_nodes_free (declared);

    for (auto* node : { name, audioPort, inputPort, outputPort, writable, label, minimum, maximum, defaultValue, uri, bundle })
        lilv_node_free (node);

    lilv_world_free (world);
    return failures == 0 ? 0 : 1;
}
