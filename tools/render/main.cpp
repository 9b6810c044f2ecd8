// tarrowin-render: the Tarrowin spring reverb on the command line.

#include "AudioFiles.h"
#include "ParameterSettings.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Spectrogram.h"

#include <cstdio>
#include <filesystem>

namespace
{
    enum ExitCode { success = 0, failed = 1, badUsage = 2 };

    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "tarrowin-render: %s\n", message.toRawUTF8());
        return failed;
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    // A saved state is ours when it is the framework's XML block around our root element.
    bool isTarrowinState (const juce::MemoryBlock& bytes)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters");
    }

    // Prepares the processor and settles its state: the saved state, then the
    // --param settings, then a round trip through the saved form so that the
    // tables heard are exactly the ones a --save-state file carries.
    int prepare (TarrowinAudioProcessor& processor, const RenderOptions& options, int channels, double sampleRate)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, options.blockSize);

        if (options.stateFile != juce::File())
        {
            juce::MemoryBlock bytes;

            if (! options.stateFile.existsAsFile() || ! options.stateFile.loadFileAsData (bytes))
                return fail (options.stateFile.getFullPathName() + ": cannot read: no such file");

            if (! isTarrowinState (bytes))
                return fail (options.stateFile.getFullPathName() + ": not a Tarrowin state");

            processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        }

        for (const auto& [id, value] : options.parameters)
            if (const auto problem = ParameterSettings::apply (processor, id, value); problem.isNotEmpty())
                return fail (problem);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());

        if (options.saveStateFile != juce::File())
        {
            juce::String error;

            if (! AudioFiles::writeBytes (options.saveStateFile, state.getData(), state.getSize(), error))
                return fail (error);
        }

        return success;
    }

    int writeSpectrogram (const RenderOptions& options, const juce::AudioBuffer<float>& audio, double sampleRate,
                          const juce::String& title)
    {
        const auto image = drawSpectrogram (audio, sampleRate, options.spectrogramWidth, options.spectrogramHeight, title);
        juce::MemoryOutputStream png;

        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return fail (options.spectrogramFile.getFullPathName() + ": cannot write: PNG encoding failed");

        juce::String error;
        return AudioFiles::writeBytes (options.spectrogramFile, png.getData(), png.getDataSize(), error) ? success : fail (error);
    }

    int checkOutputs (const RenderOptions& options, const juce::File& audioOutput)
    {
        if (const auto problem = AudioFiles::checkWritableFormat (audioOutput); problem.isNotEmpty())
            return fail (problem);

        if (options.spectrogramFile != juce::File() && ! options.spectrogramFile.hasFileExtension ("png"))
            return fail (options.spectrogramFile.getFullPathName() + ": cannot write: a spectrogram is a .png file");

        for (const auto& file : { audioOutput, options.saveStateFile, options.spectrogramFile })
            if (file != juce::File() && ! file.getParentDirectory().isDirectory())
                return fail (file.getFullPathName() + ": cannot write: its folder does not exist");

        return success;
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
            std::fputs (ParameterSettings::describe (processor).toRawUTF8(), stdout);
            return success;
        }

        const bool impulse = options.impulseOutput != juce::File();
        const auto output = impulse ? options.impulseOutput : options.output;

        if (const auto result = checkOutputs (options, output); result != success)
            return result;

        AudioFiles::Audio input;
        RenderRequest request;
        request.blockSize = options.blockSize;

        if (impulse)
        {
            input.sampleRate = options.impulseSampleRate;
            input.samples.setSize (2, (int) std::ceil (options.impulseSeconds * input.sampleRate));
            input.samples.clear();
            input.samples.setSample (0, 0, 1.0f);
            input.samples.setSample (1, 0, 1.0f);
            request.tailSeconds = 0.0;
        }
        else
        {
            if (sameFile (options.input, options.output))
                return fail (options.output.getFullPathName() + ": cannot write: OUT is the same file as IN");

            juce::String error;
            auto loaded = AudioFiles::read (options.input, error);

            if (! loaded.has_value())
                return fail (error);

            input = std::move (*loaded);
            request.tailSeconds = options.tailSeconds;
        }

        if (const auto result = prepare (processor, options, input.samples.getNumChannels(), input.sampleRate); result != success)
            return result;

        ProgressBar bar (! options.quiet);
        request.progress = [&bar] (double fraction) { bar.show (fraction); };
        const auto rendered = renderThrough (processor, input.samples, input.sampleRate, request);

        juce::String error;

        if (! AudioFiles::write (output, rendered, input.sampleRate, error))
            return fail (error);

        if (options.spectrogramFile != juce::File())
            return writeSpectrogram (options, rendered, input.sampleRate,
                                     (impulse ? "Impulse response" : options.input.getFileName()) + juce::String (" through Tarrowin"));

        return success;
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
    return run (*parsed.options);
}
