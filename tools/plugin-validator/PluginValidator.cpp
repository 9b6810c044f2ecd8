// Loads a built or installed Tarrowin plugin binary (VST3 or LV2) the way a host
// does and checks it against the processor built into this program.
//
//   TarrowinValidator PATH/Tarrowin.vst3
//   TarrowinValidator PATH/Tarrowin.lv2       (a bundle folder)
//   TarrowinValidator https://...             (an installed LV2 plugin, by URI)
//
// Exits 0 when every check passes, 1 when one fails, 2 when nothing could be loaded.

#include "framework/PendingMessages.h"
#include "processor/TarrowinAudioProcessor.h"
#include "CommandLineApplication.h"
#include "PluginLocator.h"
#include "RawState.h"
#include "Report.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <malloc.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    using Layout = juce::AudioProcessor::BusesLayout;
    using Set = juce::AudioChannelSet;

    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormatManager& manager, const LocatedPlugin& target)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (target.description, sampleRate, blockSize, error);

        if (instance == nullptr)
            std::fprintf (stderr, "cannot instantiate: %s\n", error.toRawUTF8());

        return instance;
    }

    Layout layout (Set in, Set out)
    {
        Layout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }

    // Plain value from a parameter's own text: numbers as written, "On"/"Off" as 1/0.
    float plainFromText (const juce::String& text)
    {
        if (text.equalsIgnoreCase ("on")) return 1.0f;
        if (text.equalsIgnoreCase ("off")) return 0.0f;
        return text.getFloatValue();
    }

    bool closeEnough (float a, float b) { return std::abs (a - b) <= std::abs (b) * 1.0e-4f + 1.0e-6f; }

    // The loaded plugin's parameters in the design's order, found by name, so that
    // a missing or misplaced one is reported as such.
    std::vector<juce::AudioProcessorParameter*> designedOrder (juce::AudioPluginInstance& plugin,
                                                               TarrowinAudioProcessor& reference)
    {
        std::vector<juce::AudioProcessorParameter*> found;

        for (auto* designed : reference.getParameters())
        {
            juce::AudioProcessorParameter* match = nullptr;

            for (auto* hosted : plugin.getParameters())
                if (hosted->getName (64) == designed->getName (64))
                    match = hosted;

            found.push_back (match);
        }

        return found;
    }

    void checkParameters (Report& report, juce::AudioPluginInstance& plugin, TarrowinAudioProcessor& reference)
    {
        const auto hosted = designedOrder (plugin, reference);
        const auto& designed = reference.getParameters();
        bool inOrder = true;

        for (int i = 0; i < designed.size(); ++i)
        {
            auto* h = hosted[(size_t) i];
            auto* d = dynamic_cast<juce::RangedAudioParameter*> (designed[i]);
            const auto what = "parameter " + juce::String (i) + " \"" + d->getName (64) + "\"";

            if (! report.check (h != nullptr, what + " is there"))
                continue;

            inOrder = inOrder && h->getParameterIndex() == i;
            juce::StringArray problems;

            // Compared in plain values: a format may map them to its own normalised
            // scale (LV2 publishes no skew, so "Mod Depth" is linear there).
            const auto shown = [h] (float position) { return plainFromText (h->getText (position, 64)); };
            const struct { const char* name; float actual, expected; juce::String text; } values[] = {
                { "default", shown (h->getDefaultValue()), d->convertFrom0to1 (d->getDefaultValue()), h->getText (h->getDefaultValue(), 64) },
                { "minimum", shown (0.0f), d->getNormalisableRange().start, h->getText (0.0f, 64) },
                { "maximum", shown (1.0f), d->getNormalisableRange().end, h->getText (1.0f, 64) },
            };

            for (const auto& v : values)
                if (! closeEnough (v.actual, v.expected))
                    problems.add (juce::String (v.name) + " shows as " + v.text + ", expected " + juce::String (v.expected));

            report.check (problems.isEmpty(), what + " has the designed range and default"
                                                  + (problems.isEmpty() ? "" : ": " + problems.joinIntoString ("; ")));
        }

        // The LV2 plugin's control ports come in the parameters' order.
        report.check (inOrder, "the parameters come first, in the designed order");

        for (auto* p : plugin.getParameters())
            if (std::find (hosted.begin(), hosted.end(), p) == hosted.end())
                report.note ("the format adds its own parameter \"" + p->getName (64) + "\"");
    }

    void checkLayouts (Report& report, juce::AudioPluginInstance& plugin, PluginFormat kind)
    {
        report.check (plugin.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())), "stereo in, stereo out is accepted");

        const bool mono = plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::mono()));

        if (kind == PluginFormat::lv2 && ! mono)
            report.note ("mono in, mono out is not offered: an LV2 plugin's ports are fixed, and Tarrowin's are stereo");
        else
            report.check (mono, "mono in, mono out is accepted");

        report.check (! plugin.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())), "stereo in, mono out is refused");
        report.check (! plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())), "mono in, stereo out is refused");
        report.check (! plugin.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())), "5.1 is refused");
    }

    // Moves every parameter of the loaded plugin away from its default, the way a
    // host's automation would.
    void moveParameters (const std::vector<juce::AudioProcessorParameter*>& parameters)
    {
        const float positions[] = { 0.31f, 0.77f, 0.12f, 0.58f, 0.07f, 0.43f, 0.66f, 1.0f, 0.25f, 0.9f, 0.2f, 0.6f };

        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr)
                parameters[i]->setValueNotifyingHost (positions[i % std::size (positions)]);
    }

    std::vector<float> render (juce::AudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        std::vector<float> out;

        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, block < blocks / 4 ? noise.nextFloat() - 0.5f : 0.0f);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }

        return out;
    }

    void renderSilence (juce::AudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    void checkAudioAndState (Report& report, juce::AudioPluginFormatManager& manager, const LocatedPlugin& target,
                             juce::AudioPluginInstance& plugin)
    {
        plugin.setBusesLayout (layout (Set::stereo(), Set::stereo()));
        plugin.prepareToPlay (sampleRate, blockSize);

        TarrowinAudioProcessor reference;
        const auto parameters = designedOrder (plugin, reference);
        moveParameters (parameters);

        // A round trip through the format leaves the tables at the precision the
        // saved state carries, so both sides can be given exactly the same ones.
        juce::MemoryBlock formatState;
        plugin.getStateInformation (formatState);
        plugin.setStateInformation (formatState.getData(), (int) formatState.getSize());

        // A host may deliver parameter values with the next blocks; let them settle
        // on silence, which leaves the springs silent.
        const int settlingBlocks = 4;
        renderSilence (plugin, settlingBlocks);
        plugin.getStateInformation (formatState);

        const auto raw = extractRawState (formatState, target.kind);

        if (! report.check (raw.getSize() > 9, "the format's saved state carries Tarrowin's own state"))
            return;

        reference.prepareToPlay (sampleRate, blockSize);
        reference.setStateInformation (raw.getData(), (int) raw.getSize());
        renderSilence (reference, settlingBlocks);

        juce::MemoryBlock referenceState;
        reference.getStateInformation (referenceState);
        report.check (referenceState == raw, "the built-in processor takes the plugin's state without a difference");

        const auto fromPlugin = render (plugin, 200);
        const auto fromReference = render (reference, 200);
        size_t firstDifference = 0;

        while (firstDifference < fromPlugin.size() && firstDifference < fromReference.size()
               && std::memcmp (&fromPlugin[firstDifference], &fromReference[firstDifference], sizeof (float)) == 0)
            ++firstDifference;

        report.check (fromPlugin.size() == fromReference.size() && firstDifference == fromPlugin.size(),
                      "audio through the loaded plugin equals the built-in processor sample for sample"
                          + (firstDifference == fromPlugin.size() ? juce::String()
                                                                  : " (first difference at output value " + juce::String ((int) firstDifference) + ")"));

        auto fresh = instantiate (manager, target);

        if (! report.check (fresh != nullptr, "a second instance loads"))
            return;

        fresh->setBusesLayout (layout (Set::stereo(), Set::stereo()));
        fresh->prepareToPlay (sampleRate, blockSize);
        fresh->setStateInformation (formatState.getData(), (int) formatState.getSize());
        renderSilence (*fresh, settlingBlocks);

        juce::MemoryBlock restored;
        fresh->getStateInformation (restored);
        report.check (extractRawState (restored, target.kind) == raw,
                      "a state saved through the format restores into a fresh instance with the same parameters and tables");

        bool sameParameters = true;
        const auto freshParameters = designedOrder (*fresh, reference);

        for (size_t i = 0; i < parameters.size(); ++i)
            sameParameters = sameParameters && parameters[i] != nullptr && freshParameters[i] != nullptr
                          && closeEnough (freshParameters[i]->getValue(), parameters[i]->getValue());

        report.check (sameParameters, "the fresh instance's parameters show the restored values");
    }

    void checkEditor (Report& report, juce::AudioPluginInstance& plugin)
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            report.note ("no DISPLAY: the editor check needs an X server (run under xvfb-run)");
            return;
        }

        if (! report.check (plugin.hasEditor(), "the plugin has an editor"))
            return;

        {
            juce::DocumentWindow window ("Tarrowin validator", juce::Colours::black, 0, true);
            auto* editor = plugin.createEditorIfNeeded();

            if (! report.check (editor != nullptr, "the editor opens"))
                return;

            window.setContentOwned (editor, true);
            window.setVisible (true);
            tarrowin::dispatchMessagesFor (500);

            report.check (editor->getWidth() == 620 && editor->getHeight() == 320,
                          "the editor is 620 x 320 (it is " + juce::String (editor->getWidth()) + " x "
                              + juce::String (editor->getHeight()) + ")");
        }

        tarrowin::dispatchMessagesFor (200);
        report.check (plugin.getActiveEditor() == nullptr, "the editor closes");

        const auto after = render (plugin, 8);
        const bool sound = std::any_of (after.begin(), after.end(), [] (float x) { return x != 0.0f; })
                        && std::all_of (after.begin(), after.end(), [] (float x) { return std::isfinite (x); });
        report.check (sound, "the plugin still processes audio once its editor has closed");
    }

    void checkManyInstances (Report& report, juce::AudioPluginFormatManager& manager, const LocatedPlugin& target)
    {
        const auto cycle = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                auto instance = instantiate (manager, target);

                if (instance == nullptr)
                    return false;

                instance->prepareToPlay (sampleRate, blockSize);
                render (*instance, 2);
                instance->releaseResources();
            }

            tarrowin::dispatchMessagesFor (50);
            return true;
        };

        const bool warmed = cycle (10);
        const auto before = mallinfo2().uordblks;
        const bool ran = warmed && cycle (30);
        const auto grown = (long long) mallinfo2().uordblks - (long long) before;

        report.check (ran, "30 more instances are created, run and destroyed");
        report.check (grown < 256 * 1024, "they leave no memory behind (heap grew by " + juce::String (grown) + " bytes)");
    }

    int validate (const juce::String& argument)
    {
        juce::AudioPluginFormatManager manager;
        addHostedFormats (manager);

        const auto target = locatePlugin (manager, argument);

        if (! target.has_value())
        {
            std::fprintf (stderr, "no VST3 or LV2 plugin found at %s\n", argument.toRawUTF8());
            return 2;
        }

        Report report (target->description.pluginFormatName + " " + argument);
        auto plugin = instantiate (manager, *target);

        if (! report.check (plugin != nullptr, "the plugin loads"))
            return report.finish();

        report.check (plugin->getName() == "Tarrowin", "its name is \"Tarrowin\" (it is \"" + plugin->getName() + "\")");

        TarrowinAudioProcessor reference;
        checkParameters (report, *plugin, reference);
        checkLayouts (report, *plugin, target->kind);
        checkAudioAndState (report, manager, *target, *plugin);
        checkEditor (report, *plugin);
        plugin.reset();
        checkManyInstances (report, manager, *target);

        return report.finish();
    }
}

namespace
{
    int validateAll (const juce::StringArray& arguments)
    {
        if (arguments.isEmpty())
        {
            std::fprintf (stderr, "usage: TarrowinValidator PLUGIN [PLUGIN...]\n"
                                  "  PLUGIN: a .vst3 bundle, an .lv2 bundle folder, or an installed LV2 plugin's URI\n");
            return 2;
        }

        int result = 0;

        for (const auto& argument : arguments)
            result = std::max (result, validate (argument));

        return result;
    }
}

START_JUCE_APPLICATION (CommandLineApplication<validateAll>)
