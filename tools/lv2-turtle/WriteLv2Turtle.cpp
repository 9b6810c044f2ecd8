// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl, presets.ttl)
// from the parameter table and the factory presets, at build time, so
// it can never drift from them.
//
//   tarrowin-lv2-turtle BUNDLE_DIR BINARY_FILE_NAME

#include "FactoryPresets.h"
#include "lv2/Lv2PortLayout.h"
#include "lv2/Lv2Uris.h"
#include "processor/TarrowinAudioProcessor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace
{
    // The shortest decimal that reads back as exactly this float, always with a
    // decimal point so that Turtle types it as a number with a fraction.
    juce::String number (float value)
    {
        // std::to_chars with no format picks the shortest text that reads back as the same float.
        // It writes no terminating zero, so the string below is built from the length that
        // result.ptr marks.
        char digits[32];
        const auto result = std::to_chars (std::begin (digits), std::end (digits), value);
        juce::String text (digits, (size_t) (result.ptr - digits));
        // A whole number comes back bare, for example 2.0f as "2", which becomes "2.0". 0.25f
        // stays "0.25". A value printed with an exponent, such as "1e+20", already reads in Turtle
        // as a number with a fraction, so it gets no ".0".
        return text.containsAnyOf (".e") ? text : text + ".0";
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled before quotes are escaped; in the other order, the backslash put
        // in front of each quote would be doubled too. For example, a"b becomes "a\"b".
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    // Each of the four files is a Turtle document of its own, so each starts with these same
    // prefix declarations.
    const juce::String prefixes =
        "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

    juce::String uri (const char* text) { return "<" + juce::String (text) + ">"; }

    // Hosts store a preset's URI in their sessions: it follows the state file's
    // name, which therefore never changes once released.
    juce::String presetUri (const FactoryPreset& preset)
    {
        // For example, a preset whose stem is "hall" gets the plugin's URI followed by
        // "#preset-hall". The stem, not the display name, keeps the URI stable.
        return uri ((juce::String (Lv2Uris::plugin) + "#preset-" + preset.stem).toRawUTF8());
    }

    // Hosts find the presets through the manifest without loading the plugin.
    juce::String presetManifestEntries()
    {
        // Each entry gives only the type, the plugin it applies to and a label. The port values
        // and the state are in presets.ttl, which rdfs:seeAlso points to.
        juce::String text;

        for (const auto& preset : FactoryPresets::all())
            text += "\n" + presetUri (preset) + "\n"
                    "    a pset:Preset ;\n"
                    "    lv2:appliesTo " + uri (Lv2Uris::plugin) + " ;\n"
                    "    rdfs:label " + quoted (preset.name) + " ;\n"
                    "    rdfs:seeAlso <presets.ttl> .\n";

        return text;
    }

    // Each preset carries both what every host applies (the control ports'
    // values) and the whole saved state with the dispersion tables, which hosts
    // hand to the plugin's state interface; the two agree, as the plugin's own
    // saved states do.
    juce::String presets()
    {
        // The key the plugin stores its state under, described so that tools
        // checking the presets against the schemas know the property.
        juce::String text = prefixes
                          + uri (Lv2Uris::stateProperty) + "\n"
                            "    a rdf:Property ;\n"
                            "    rdfs:label \"Tarrowin state\" ;\n"
                            "    rdfs:comment \"The plugin's whole saved state: parameters and both dispersion tables.\" .\n\n";

        for (const auto& preset : FactoryPresets::all())
        {
            // The values are ordered by control position. A port's index minus firstControl
            // selects its value, so the first control port reads values[0].
            const auto values = FactoryPresets::parameterValues (preset);
            juce::StringArray ports;

            for (const auto& port : Lv2PortLayout::describeControls())
                ports.add ("[ lv2:symbol " + quoted (port.symbol) + " ; pset:value "
                           + number (values[port.index - Lv2PortLayout::firstControl]) + " ]");

            // Each control port becomes a bracketed symbol and value pair, joined by commas so
            // that one lv2:port lists them all. The state is the preset's saved bytes, written as
            // base64 and typed xsd:base64Binary.
            text += presetUri (preset) + "\n"
                    "    a pset:Preset ;\n"
                    "    lv2:appliesTo " + uri (Lv2Uris::plugin) + " ;\n"
                    "    rdfs:label " + quoted (preset.name) + " ;\n"
                    "    rdfs:comment " + quoted (preset.description) + " ;\n"
                    "    lv2:port " + ports.joinIntoString (" ,\n        ") + " ;\n"
                    "    state:state [\n"
                    "        " + uri (Lv2Uris::stateProperty) + " \"" + juce::Base64::toBase64 (preset.state.getData(), preset.state.getSize())
                    + "\"^^xsd:base64Binary\n"
                    "    ] .\n\n";
        }

        return text;
    }

    juce::String manifest (const juce::String& binary)
    {
        // The plugin and its UI are declared in the same binary. main passes the name here already
        // URL-escaped, because it sits inside angle brackets.
        return prefixes
             + uri (Lv2Uris::plugin) + "\n"
               "    a lv2:Plugin ;\n"
               "    lv2:binary <" + binary + "> ;\n"
               "    rdfs:seeAlso <dsp.ttl> .\n\n"
             + uri (Lv2Uris::ui) + "\n"
               "    a ui:X11UI ;\n"
               "    lv2:binary <" + binary + "> ;\n"
               "    rdfs:seeAlso <ui.ttl> .\n"
             + presetManifestEntries();
    }

    juce::String audioPort (uint32_t index, bool input, int channel)
    {
        // Channel 0 becomes "audio_in_1" or "audio_out_1" with pg:left; any other channel is
        // marked pg:right. plugin() calls this only for channels 0 and 1.
        const auto n = juce::String (channel + 1);
        return juce::String ("        a lv2:AudioPort , ") + (input ? "lv2:InputPort" : "lv2:OutputPort") + " ;\n"
               "        lv2:index " + juce::String (index) + " ;\n"
               "        lv2:symbol \"" + (input ? "audio_in_" : "audio_out_") + n + "\" ;\n"
               "        lv2:name \"" + (input ? "Audio In " : "Audio Out ") + n + "\" ;\n"
               "        pg:group " + uri (input ? TARROWIN_LV2_URI "#input" : TARROWIN_LV2_URI "#output") + " ;\n"
               "        lv2:designation " + (channel == 0 ? "pg:left" : "pg:right") + " ;\n";
    }

    juce::String controlPort (const Lv2PortLayout::ControlPort& port)
    {
        // Default, minimum and maximum go through number(), so each one carries a decimal point.
        auto text = "        a lv2:ControlPort , lv2:InputPort ;\n"
                    "        lv2:index " + juce::String (port.index) + " ;\n"
                    "        lv2:symbol " + quoted (port.symbol) + " ;\n"
                    "        lv2:name " + quoted (port.name) + " ;\n"
                    "        lv2:default " + number (port.defaultValue) + " ;\n"
                    "        lv2:minimum " + number (port.minimum) + " ;\n"
                    "        lv2:maximum " + number (port.maximum) + " ;\n";

        // The integer and toggled properties are independent, so a port can carry both.
        if (port.integer)
            text += "        lv2:portProperty lv2:integer ;\n";

        if (port.toggled)
            text += "        lv2:portProperty lv2:toggled ;\n";

        // A null unit means that no units:unit line is written for the port.
        if (port.unit != nullptr)
            text += "        units:unit " + uri (port.unit) + " ;\n";

        return text;
    }

    // Where the host hears of state changes it cannot otherwise know of.
    // Optional: a host that does not connect it loses nothing else.
    juce::String notifyPort()
    {
        return "        a atom:AtomPort , lv2:OutputPort ;\n"
               "        lv2:index " + juce::String (Lv2PortLayout::notifyOutput) + " ;\n"
               "        lv2:symbol \"notify\" ;\n"
               "        lv2:name \"Notify\" ;\n"
               "        atom:bufferType atom:Sequence ;\n"
               "        atom:supports state:StateChanged ;\n"
               "        lv2:portProperty lv2:connectionOptional ;\n";
    }

    juce::String plugin (const juce::AudioProcessor& processor)
    {
        // Ports are listed as audio inputs, audio outputs, controls and then notify. The lv2:index
        // of each comes from the layout, not from its place in this list.
        juce::StringArray ports;
        namespace layout = Lv2PortLayout;

        for (int ch = 0; ch < 2; ++ch)
            ports.add (audioPort (layout::audioInputs[ch], true, ch));

        for (int ch = 0; ch < 2; ++ch)
            ports.add (audioPort (layout::audioOutputs[ch], false, ch));

        for (const auto& port : layout::describeControls())
            ports.add (controlPort (port));

        ports.add (notifyPort());

        // Each port string is the body of one bracketed node. The separator closes one node and
        // opens the next, so N ports give N nodes inside a single lv2:port.
        return prefixes
             + uri (TARROWIN_LV2_URI "#input") + "\n"
               "    a pg:InputGroup , pg:StereoGroup ;\n"
               "    lv2:name \"Input\" ;\n"
               "    lv2:symbol \"input\" .\n\n"
             + uri (TARROWIN_LV2_URI "#output") + "\n"
               "    a pg:OutputGroup , pg:StereoGroup ;\n"
               "    lv2:name \"Output\" ;\n"
               "    lv2:symbol \"output\" .\n\n"
             + uri (Lv2Uris::plugin) + "\n"
               "    a lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n"
               "    doap:name " + quoted (processor.getName()) + " ;\n"
               "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
               "    doap:maintainer [ a foaf:Organization ; foaf:name \"varevezovaved\" ; foaf:homepage <https://varevezovaved.org> ] ;\n"
               "    lv2:minorVersion 0 ;\n"
               "    lv2:microVersion 0 ;\n"
               "    lv2:requiredFeature urid:map ;\n"
               "    lv2:optionalFeature lv2:hardRTCapable ;\n"
               "    lv2:extensionData state:interface ;\n"
               "    ui:ui " + uri (Lv2Uris::ui) + " ;\n"
               "    pg:mainInput " + uri (TARROWIN_LV2_URI "#input") + " ;\n"
               "    pg:mainOutput " + uri (TARROWIN_LV2_URI "#output") + " ;\n"
               "    lv2:port [\n" + ports.joinIntoString ("    ] , [\n") + "    ] .\n";
    }

    juce::String userInterface()
    {
        // The UI requires instance access: it needs the plugin instance itself, not only ports. It
        // also requires the idle interface and a parent window.
        return prefixes
             + uri (Lv2Uris::ui) + "\n"
               "    a ui:X11UI ;\n"
               "    lv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
               "    lv2:optionalFeature ui:noUserResize , ui:resize ;\n"
               "    lv2:extensionData ui:idleInterface .\n";
    }
}

int main (int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1 means a preset or write failure.
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tarrowin-lv2-turtle BUNDLE_DIR BINARY_FILE_NAME\n");
        return 2;
    }

    // The presets are checked before any file is written, so a bad preset leaves the bundle as it
    // was.
    if (const auto problem = FactoryPresets::check(); problem.isNotEmpty())
    {
        std::fprintf (stderr, "factory presets: %s\n", problem.toRawUTF8());
        return 1;
    }

    // A port value must be a number: every preset sets every parameter.
    for (const auto& preset : FactoryPresets::all())
        for (const float value : FactoryPresets::parameterValues (preset))
            if (! std::isfinite (value))
            {
                std::fprintf (stderr, "factory preset %s leaves out a parameter\n", preset.stem.toRawUTF8());
                return 1;
            }

    // The framework is initialised before the processor is made, and it stays up while the
    // processor lives in this scope.
    const juce::ScopedJuceInitialiser_GUI framework;
    // A relative BUNDLE_DIR resolves against the working directory. getChildFile returns an
    // absolute path as it is.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String binary (argv[2]);
    TarrowinAudioProcessor processor;

    // All four texts are built before anything is written. Writing then goes in this order.
    const struct { const char* name; juce::String text; } files[] = {
        { "manifest.ttl", manifest (juce::URL::addEscapeChars (binary, false)) },
        { "dsp.ttl", plugin (processor) },
        { "ui.ttl", userInterface() },
        { "presets.ttl", presets() },
    };

    for (const auto& file : files)
    {
        // Writes the text without Unicode header bytes, with "\n" line endings. A failure stops at
        // this file, and the files written before it stay in place.
        if (! bundle.getChildFile (file.name).replaceWithText (file.text, false, false, "\n"))
        {
            std::fprintf (stderr, "cannot write %s in %s\n", file.name, bundle.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
