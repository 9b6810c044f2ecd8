// Reads the built LV2 bundle with lilv, the LV2 project's own host library, and
// checks what a non-JUCE host learns from it: the plugin, its audio ports, the
// parameter table's rows as control ports (symbols, names, exact ranges and
// defaults, properties, units, order), its X11 UI, and its factory presets
// (PresetHostCheck loads and plays each).
//
//   Lv2BundleCheck BUNDLE_DIR PLUGIN_URI

#include "processor/ParameterTable.h"

#include <lilv/lilv.h>
#include <lv2/units/units.h>

#include <cstdio>
#include <string>

namespace
{
    // Describes one control port as a host should read it. A null property or unit means the port
    // must carry none.
    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* property;  // lv2:integer, lv2:toggled or none
        const char* unit;
    };

    // What a host must read for a row of the parameter table: the row's own
    // values, with the LV2 words for its kind and unit.
    Expected expectedPort (const ParameterTable::Parameter& p)
    {
        using Kind = ParameterTable::Kind;
        using Unit = ParameterTable::Unit;
        // Integer rows map to lv2:integer and toggle rows map to lv2:toggled. Any other kind maps
        // to no property.
        const char* property = p.kind == Kind::integer ? LV2_CORE__integer : p.kind == Kind::toggle ? LV2_CORE__toggled : nullptr;
        // Four units have LV2 words. Any other unit maps to none.
        const char* unit = p.unit == Unit::frames ? LV2_UNITS__frame
                         : p.unit == Unit::coefficient ? LV2_UNITS__coef
                         : p.unit == Unit::hertz ? LV2_UNITS__hz
                         : p.unit == Unit::semitones ? LV2_UNITS__semitone12TET : nullptr;
        // The row's id is the symbol, start and end are the range ends, and defaultValue is the
        // default.
        return { p.id, p.name, p.start, p.end, p.defaultValue, property, unit };
    }

    // Counts failed checks. main exits with 1 when it is nonzero.
    int failures = 0;

    // Every check prints PASS or FAIL and carries on, so one run reports all mismatches.
    void check (bool passed, const std::string& what)
    {
        std::printf ("%s %s\n", passed ? "PASS" : "FAIL", what.c_str());
        failures += passed ? 0 : 1;
    }

    std::string text (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : "(none)"; }
    // Nine significant digits are enough to tell any two floats apart, which matches the exact
    // comparisons below.
    std::string number (float value) { char s[32]; std::snprintf (s, sizeof s, "%.9g", value); return s; }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: Lv2BundleCheck BUNDLE_DIR PLUGIN_URI\n");
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    // The trailing slash makes the file URI name the bundle directory, which is the form lilv
    // expects for a bundle URI.
    const std::string bundlePath = std::string (argv[1]) + "/";
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
    lilv_world_load_bundle (world, bundle);

    LilvNode* uri = lilv_new_uri (world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    check (plugin != nullptr, std::string ("the bundle holds ") + argv[2]);

    // Without the plugin no other check can run, so the program stops with 1.
    if (plugin == nullptr)
        return 1;

    LilvNode* name = lilv_plugin_get_name (plugin);
    check (text (name) == "Tarrowin", "its name is Tarrowin");

    const auto node = [world] (const char* u) { return lilv_new_uri (world, u); };
    LilvNode* audioPort = node (LV2_CORE__AudioPort);
    LilvNode* controlPort = node (LV2_CORE__ControlPort);
    LilvNode* inputPort = node (LV2_CORE__InputPort);
    LilvNode* outputPort = node (LV2_CORE__OutputPort);
    LilvNode* unitProperty = node (LV2_UNITS__unit);
    LilvNode* preset = node ("http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* x11Ui = node ("http://lv2plug.in/ns/extensions/ui#X11UI");

    constexpr uint32_t controls = ParameterTable::count;
    // The expected layout is ports 0 to 3 for audio, then one control per table row, then notify.
    // With a 20-row table, notify is at 24 and there are 25 ports.
    constexpr uint32_t notifyIndex = 4 + controls;
    check (lilv_plugin_get_num_ports (plugin) == notifyIndex + 1,
           "four audio ports, one per parameter, one for notices (found " + std::to_string (lilv_plugin_get_num_ports (plugin)) + ")");
    check (lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr) == 2, "two audio inputs");
    check (lilv_plugin_get_num_ports_of_class (plugin, audioPort, outputPort, nullptr) == 2, "two audio outputs");
    check (lilv_plugin_get_num_ports_of_class (plugin, controlPort, inputPort, nullptr) == controls, "a control input per parameter");
    check (lilv_plugin_get_num_ports_of_class (plugin, controlPort, outputPort, nullptr) == 0, "no control outputs");

    // The notification output comes after every port older sessions know of.
    {
        LilvNode* atomPort = node ("http://lv2plug.in/ns/ext/atom#AtomPort");
        LilvNode* optional = node (LV2_CORE__connectionOptional);
        const LilvPort* notify = lilv_plugin_get_port_by_index (plugin, notifyIndex);
        // The notify port must be an atom output, must be connection-optional, and must have the
        // symbol "notify".
        check (notify != nullptr && lilv_port_is_a (plugin, notify, atomPort) && lilv_port_is_a (plugin, notify, outputPort)
                   && lilv_port_has_property (plugin, notify, optional)
                   && text (lilv_port_get_symbol (plugin, notify)) == "notify",
               "port " + std::to_string (notifyIndex) + " \"notify\" is an optional atom output");
        lilv_node_free (atomPort);
        lilv_node_free (optional);
    }

    // Controls start right after the four audio ports and follow the table's order.
    uint32_t index = 4;

    for (const auto& row : ParameterTable::parameters)
    {
        const auto expected = expectedPort (row);
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index++);
        const std::string what = "port " + std::to_string (index - 1) + " \"" + expected.symbol + "\"";

        // A wrong port still advances index, so later rows are checked at their own positions.
        if (! port || ! lilv_port_is_a (plugin, port, controlPort) || ! lilv_port_is_a (plugin, port, inputPort))
        {
            check (false, what + " is a control input");
            continue;
        }

        LilvNode *def = nullptr, *lo = nullptr, *hi = nullptr;
        // The range nodes and the name are new nodes, freed at the end of each pass. The symbol
        // node is owned by lilv and is not freed.
        lilv_port_get_range (plugin, port, &def, &lo, &hi);
        LilvNode* portName = lilv_port_get_name (plugin, port);
        const std::string symbol = text (lilv_port_get_symbol (plugin, port));

        std::string properties;

        // Every property present is appended. A port that carries both matches neither single
        // expectation, and a port that carries none gives an empty string.
        for (const char* property : { LV2_CORE__integer, LV2_CORE__toggled })
        {
            LilvNode* p = node (property);
            properties += lilv_port_has_property (plugin, port, p) ? property : "";
            lilv_node_free (p);
        }

        LilvNodes* units = lilv_port_get_value (plugin, port, unitProperty);
        // A unit counts only when exactly one is given; otherwise the unit is taken as empty.
        const std::string unit = units != nullptr && lilv_nodes_size (units) == 1 ? text (lilv_nodes_get_first (units)) : "";
        lilv_nodes_free (units);

        // Exact: the bundle carries each range end and default as the very float
        // the parameter holds.
        const bool right = symbol == expected.symbol && text (portName) == expected.name && def && lo && hi
                        && lilv_node_as_float (lo) == expected.minimum && lilv_node_as_float (hi) == expected.maximum
                        && lilv_node_as_float (def) == expected.defaultValue
                        && properties == (expected.property != nullptr ? expected.property : "")
                        && unit == (expected.unit != nullptr ? expected.unit : "");

        check (right, what + " is \"" + expected.name + "\" from " + number (expected.minimum) + " to "
                          + number (expected.maximum) + ", default " + number (expected.defaultValue)
                          + (expected.property != nullptr ? std::string (", ") + expected.property : "")
                          + (expected.unit != nullptr ? std::string (", in ") + expected.unit : "")
                          + " (found \"" + symbol + "\", \"" + text (portName) + "\", " + text (lo) + ", " + text (hi) + ", "
                          + text (def) + (properties.empty() ? "" : ", " + properties) + (unit.empty() ? "" : ", in " + unit) + ")");

        for (auto* n : { def, lo, hi, portName })
            lilv_node_free (n);
    }

    LilvNodes* presets = lilv_plugin_get_related (plugin, preset);
    // Factory presets are found as resources related to the plugin, and at least 12 are required.
    check (presets != nullptr && lilv_nodes_size (presets) >= 12, "a bank of factory presets");
    lilv_nodes_free (presets);

    bool hasX11Ui = false;
    LilvUIs* uis = lilv_plugin_get_uis (plugin);

    // The check passes if any of the plugin's UIs has the X11 UI class.
    LILV_FOREACH (uis, i, uis)
        hasX11Ui = hasX11Ui || lilv_ui_is_a (lilv_uis_get (uis, i), x11Ui);

    check (hasX11Ui, "the editor is an X11 UI");
    lilv_uis_free (uis);

    // The world is freed last, after every node made from it.
    for (auto* n : { name, audioPort, controlPort, inputPort, outputPort, unitProperty, preset, x11Ui, uri, bundle })
        lilv_node_free (n);

    lilv_world_free (world);
    return failures == 0 ? 0 : 1;
}
