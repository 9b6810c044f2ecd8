// tarrowin-render: the Tarrowin spring reverb on the command line.

#include "AudioFiles.h"
#include "OutputSet.h"
#include "ParameterSettings.h"
#include "PathSafety.h"
#include "Presets.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "RenderSource.h"
#include "Renderer.h"
#include "Spectrogram.h"
#include "StateFile.h"

#include <algorithm>
#include <cstdio>

namespace
{
    enum ExitCode { success = 0, failed = 1, badUsage = 2 };

    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "tarrowin-render: %s\n", message.toRawUTF8());
        return failed;
    }

    void warn (const juce::String& message)
    {
        std::fprintf (stderr, "tarrowin-render: warning: %s\n", message.toRawUTF8());
    }

    struct Files
    {
        std::vector<PathSafety::NamedFile> inputs, outputs;
    };

    Files filesOf (const RenderOptions& options, const juce::File& audioOutput)
    {
        Files files;

        if (options.impulseOutput == juce::File())
            files.inputs.push_back ({ options.input, "IN" });

        if (options.stateFile != juce::File())
            files.inputs.push_back ({ options.stateFile, "the --state file" });

        files.outputs.push_back ({ audioOutput, options.impulseOutput == juce::File() ? "OUT" : "the --impulse file" });

        if (options.saveStateFile != juce::File())
            files.outputs.push_back ({ options.saveStateFile, "the --save-state file" });

        if (options.spectrogramFile != juce::File())
            files.outputs.push_back ({ options.spectrogramFile, "the --spectrogram file" });

        return files;
    }

    AudioFiles::SampleFormat sampleFormatOf (const RenderOptions& options)
    {
        using Format = AudioFiles::SampleFormat;
        return options.bits == 16 ? Format::int16 : options.bits == 24 ? Format::int24 : options.bits == 32 ? Format::float32 : Format::automatic;
    }

    juce::String checkOutputs (const RenderOptions& options, const juce::File& audioOutput, const Files& files)
    {
        if (const auto problem = AudioFiles::checkWritableFormat (audioOutput, sampleFormatOf (options)); problem.isNotEmpty())
            return problem;

        if (options.spectrogramFile != juce::File() && ! options.spectrogramFile.hasFileExtension ("png"))
            return options.spectrogramFile.getFullPathName() + ": cannot write: a spectrogram is a .png file";

        return PathSafety::checkOutputs (files.inputs, files.outputs);
    }

    // Prepares the processor and settles its state: the saved state, then the
    // --param settings, then a round trip through the saved form so that the
    // tables heard are exactly the ones a --save-state file carries.
    juce::String prepare (TarrowinAudioProcessor& processor, const RenderOptions& options, int channels, double sampleRate,
                          juce::MemoryBlock& state)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, options.blockSize);

        if (options.stateFile != juce::File() || options.presetName.isNotEmpty())
        {
            juce::String error;
            const auto saved = options.presetName.isNotEmpty() ? Presets::stateFor (options.presetName, error)
                                                               : StateFile::read (options.stateFile, error);

            if (! saved.has_value())
                return error;

            processor.setStateInformation (saved->getData(), (int) saved->getSize());
        }

        for (const auto& [id, value] : options.parameters)
            if (const auto problem = ParameterSettings::apply (processor, id, value); problem.isNotEmpty())
                return problem;

        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        return {};
    }

    juce::String writeSpectrogram (const RenderOptions& options, const juce::File& audio, const juce::File& temporary,
                                   const juce::String& title)
    {
        const auto rendered = SoundFile::openForReading (audio);

        if (rendered.file == nullptr)
            return options.spectrogramFile.getFullPathName() + ": cannot write: the rendered audio did not read back";

        const auto image = drawSpectrogram (rendered.file.get(), rendered.info, options.spectrogramWidth, options.spectrogramHeight, title);
        juce::MemoryOutputStream png;

        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return options.spectrogramFile.getFullPathName() + ": cannot write: PNG encoding failed";

        juce::String error;
        AudioFiles::writeBytes (options.spectrogramFile, temporary, png.getData(), png.getDataSize(), error);
        return error;
    }

    int run (const RenderOptions& options)
    {
        if (options.showHelp)
        {
            std::fputs (usageText().toRawUTF8(), stdout);
            return success;
        }

        TarrowinAudioProcessor processor;

        if (options.listParameters)
        {
            std::fputs (ParameterSettings::describe().toRawUTF8(), stdout);
            return success;
        }

        if (options.listPresets)
        {
            std::fputs (Presets::describe().toRawUTF8(), stdout);
            return success;
        }

        // An unknown preset is refused before any file is opened.
        if (juce::String error; options.presetName.isNotEmpty() && ! Presets::stateFor (options.presetName, error).has_value())
            return fail (error);

        const bool impulse = options.impulseOutput != juce::File();
        const auto output = impulse ? options.impulseOutput : options.output;
        const auto files = filesOf (options, output);

        if (const auto problem = checkOutputs (options, output, files); problem.isNotEmpty())
            return fail (problem);

        // Checked after the outputs, so a mistaken command is still refused. Outputs
        // are only renamed into place whole, so one that exists is complete.
        if (options.skipExisting && std::all_of (files.outputs.begin(), files.outputs.end(), [] (const auto& o) { return o.file.existsAsFile(); }))
        {
            if (! options.quiet)
                std::fprintf (stderr, "tarrowin-render: skipped, every output exists: %s\n", output.getFullPathName().toRawUTF8());

            return success;
        }

        juce::String openError, warning;
        auto opened = openSource (options, openError, warning);

        if (! opened.has_value())
            return fail (openError);

        if (warning.isNotEmpty())
            warn (warning);

        auto& source = *opened;

        juce::MemoryBlock state;

        if (const auto problem = prepare (processor, options, source.channels, source.sampleRate, state); problem.isNotEmpty())
            return fail (problem);

        // From here on every file goes to a temporary beside its destination.
        OutputSet outputs;
        juce::String error;
        const auto audioTemporary = outputs.add (output, error);
        const auto stateTemporary = options.saveStateFile != juce::File() ? outputs.add (options.saveStateFile, error) : juce::File();
        const auto pictureTemporary = options.spectrogramFile != juce::File() ? outputs.add (options.spectrogramFile, error) : juce::File();

        if (error.isNotEmpty())
            return fail (error);

        if (stateTemporary != juce::File() && ! AudioFiles::writeBytes (options.saveStateFile, stateTemporary, state.getData(), state.getSize(), error))
            return fail (error);

        AudioFiles::Writer writer (output, audioTemporary, sampleFormatOf (options), options.dither);

        if (! writer.open (source.channels, source.sampleRate, error))
            return fail (error);

        ProgressBar bar (! options.quiet);
        RenderRequest request;
        request.blockSize = options.blockSize;
        request.tailSeconds = impulse ? 0.0 : options.tailSeconds;
        request.expectedInputLength = source.expectedLength;
        request.progress = [&bar] (double fraction) { bar.show (fraction); };

        const auto outcome = renderThrough (processor, source.channels, source.length, source.sampleRate,
                                            [&] (auto& block, auto position) { return source.read (block, position); },
                                            [&] (const auto& block, int count) { return writer.write (block, count, error); },
                                            request);

        if (outcome.outputFailed || ! writer.close (outcome.framesWritten, error))
            return fail (error);

        if (source.file.has_value())
        {
            if (outcome.inputFramesRead == 0)
                return fail (source.file->name + ": cannot read: no audio could be decoded from it"
                             + (source.file->decodeError.isNotEmpty() ? " (" + source.file->decodeError + ")" : juce::String()));

            for (const auto& message : source.file->warningsAfterReading())
                warn (message);
        }

        if (pictureTemporary != juce::File())
        {
            const auto title = (impulse ? "Impulse response" : options.input.getFileName()) + juce::String (" through Tarrowin");

            if (const auto problem = writeSpectrogram (options, audioTemporary, pictureTemporary, title); problem.isNotEmpty())
                return fail (problem);
        }

        // Checked again just before the renames, so that nothing that appeared at a
        // destination while rendering is replaced.
        if (const auto problem = PathSafety::checkOutputs (files.inputs, files.outputs); problem.isNotEmpty())
            return fail (problem);

        return outputs.commit (error) ? success : fail (error);
    }
}

int main (int argc, char** argv)
{
    const auto parsed = parseCommandLine (juce::StringArray (argv + 1, argc - 1));

    if (! parsed.options.has_value())
    {
        std::fprintf (stderr, "tarrowin-render: %s\n\n%s", parsed.error.toRawUTF8(), usageText().toRawUTF8());
        return badUsage;
    }

    // The processor's parameter state uses the framework's message thread services.
    const juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        return run (*parsed.options);
    }
    catch (const std::bad_alloc&)
    {
        // Whatever was being written has been removed on the way out.
        const auto& options = *parsed.options;
        return fail ((options.impulseOutput != juce::File() ? options.impulseOutput : options.output).getFullPathName()
                     + ": out of memory");
    }
    catch (const std::exception& e)
    {
        return fail (juce::String ("failed: ") + e.what());
    }
}
