#include "AudioFiles.h"

namespace AudioFiles
{
    namespace
    {
        juce::AudioFormatManager& formats()
        {
            static juce::AudioFormatManager manager;

            if (manager.getNumKnownFormats() == 0)
                manager.registerBasicFormats();

            return manager;
        }

        juce::String named (const juce::File& file, const juce::String& reason)
        {
            return file.getFullPathName() + ": " + reason;
        }

        // Bit depth per format: WAV keeps the float samples as they are.
        int bitsFor (juce::AudioFormat& format)
        {
            const auto depths = format.getPossibleBitDepths();

            if (format.getFormatName().containsIgnoreCase ("wav") && depths.contains (32))
                return 32;

            return depths.contains (24) ? 24 : depths.getLast();
        }

        template <typename Write>
        bool writeThroughTemporary (const juce::File& file, juce::String& error, Write&& writeTo)
        {
            if (! file.getParentDirectory().isDirectory())
            {
                error = named (file, "cannot write: its folder does not exist");
                return false;
            }

            juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

            if (! writeTo (temporary.getFile()))
            {
                temporary.getFile().deleteFile();
                error = named (file, "cannot write: " + (file.getParentDirectory().hasWriteAccess() ? juce::String ("write failed")
                                                                                                     : juce::String ("permission denied")));
                return false;
            }

            if (! temporary.overwriteTargetFileWithTemporary())
            {
                error = named (file, "cannot write: could not replace the file");
                return false;
            }

            return true;
        }
    }

    std::optional<Audio> read (const juce::File& file, juce::String& error)
    {
        if (! file.existsAsFile())
        {
            error = named (file, file.isDirectory() ? "cannot read: it is a folder" : "cannot read: no such file");
            return std::nullopt;
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));

        if (reader == nullptr)
        {
            error = named (file, file.hasReadAccess() ? "cannot read: not a WAV, AIFF, FLAC or Ogg Vorbis file"
                                                      : "cannot read: permission denied");
            return std::nullopt;
        }

        if (reader->numChannels < 1 || reader->numChannels > 2)
        {
            error = named (file, "has " + juce::String (reader->numChannels) + " channels; Tarrowin takes mono or stereo");
            return std::nullopt;
        }

        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        {
            error = named (file, "is too long to render in one go");
            return std::nullopt;
        }

        Audio audio;
        audio.sampleRate = reader->sampleRate;
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true) || audio.sampleRate <= 0.0)
        {
            error = named (file, "cannot read: the file is damaged");
            return std::nullopt;
        }

        return audio;
    }

    juce::String checkWritableFormat (const juce::File& file)
    {
        if (formats().findFormatForFileExtension (file.getFileExtension()) == nullptr)
            return named (file, "cannot write: unknown audio file extension \"" + file.getFileExtension()
                                    + "\" (use .wav, .aiff, .flac or .ogg)");

        return {};
    }

    bool write (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error)
    {
        auto* format = formats().findFormatForFileExtension (file.getFileExtension());

        if (format == nullptr)
        {
            error = checkWritableFormat (file);
            return false;
        }

        const auto rates = format->getPossibleSampleRates();

        if (! rates.isEmpty() && ! rates.contains ((int) sampleRate))
        {
            error = named (file, "cannot write: " + format->getFormatName() + " does not take " + juce::String (sampleRate) + " Hz");
            return false;
        }

        return writeThroughTemporary (file, error, [&] (const juce::File& temporary)
        {
            std::unique_ptr<juce::OutputStream> stream (temporary.createOutputStream());

            if (stream == nullptr)
                return false;

            const auto quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() * 2 / 3;
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                      (unsigned int) samples.getNumChannels(),
                                                                                      bitsFor (*format), {}, quality));
            if (writer == nullptr)
                return false;

            // The writer owns the stream now and finishes the file when it goes.
            stream.release();
            return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        });
    }

    bool writeBytes (const juce::File& file, const void* data, size_t size, juce::String& error)
    {
        return writeThroughTemporary (file, error, [&] (const juce::File& temporary)
        {
            return temporary.replaceWithData (data, size);
        });
    }
}
