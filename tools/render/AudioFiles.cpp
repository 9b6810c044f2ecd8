#include "AudioFiles.h"

namespace AudioFiles
{
    namespace
    {
        juce::String named (const juce::File& file, const juce::String& reason)
        {
            return file.getFullPathName() + ": " + reason;
        }

        juce::String writeFailed (const juce::File& destination)
        {
            return named (destination, "cannot write: write failed (is the disk full?)");
        }

        // Bit depth per format: WAV keeps the float samples as they are.
        int bitsFor (juce::AudioFormat& format)
        {
            const auto depths = format.getPossibleBitDepths();

            if (format.getFormatName().containsIgnoreCase ("wav") && depths.contains (32))
                return 32;

            return depths.contains (24) ? 24 : depths.getLast();
        }

        std::unique_ptr<juce::FileOutputStream> openForWriting (const juce::File& file)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);

            if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
                return nullptr;

            return stream;
        }
    }

    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;

        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();

        return manager;
    }

    juce::String checkWritableFormat (const juce::File& file)
    {
        if (formats().findFormatForFileExtension (file.getFileExtension()) == nullptr)
            return named (file, "cannot write: unknown audio file extension \"" + file.getFileExtension()
                                    + "\" (use .wav, .aiff, .flac or .ogg)");

        return {};
    }

    Writer::Writer (const juce::File& destinationFile, const juce::File& temporaryFile)
        : destination (destinationFile), temporary (temporaryFile),
          format (formats().findFormatForFileExtension (destinationFile.getFileExtension()))
    {
    }

    bool Writer::open (int channels, double sampleRate, juce::String& error)
    {
        if (format == nullptr)
        {
            error = checkWritableFormat (destination);
            return false;
        }

        const auto rates = format->getPossibleSampleRates();

        if (! rates.isEmpty() && ! rates.contains ((int) sampleRate))
        {
            error = named (destination, "cannot write: " + format->getFormatName() + " does not take " + juce::String (sampleRate) + " Hz");
            return false;
        }

        auto stream = openForWriting (temporary);

        if (stream != nullptr)
        {
            const auto quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() * 2 / 3;
            writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsFor (*format), {}, quality));
        }

        if (writer == nullptr)
        {
            error = writeFailed (destination);
            return false;
        }

        // The writer owns the stream now and finishes the file when it goes.
        stream.release();
        return true;
    }

    bool Writer::write (const juce::AudioBuffer<float>& block, int count, juce::String& error)
    {
        if (writer->writeFromAudioSampleBuffer (block, 0, count))
            return true;

        error = writeFailed (destination);
        return false;
    }

    bool Writer::close (juce::int64 framesWritten, juce::String& error)
    {
        // Formats finish their headers (and a FLAC its last frame) only as their
        // writer goes, where a failure is not reported: reading the file back is
        // how a full disk at that moment shows.
        writer.reset();

        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (temporary.createInputStream().release(), true));

        // A Vorbis file may end on a whole block of the codec.
        const auto slack = format->isCompressed() && ! format->getFormatName().containsIgnoreCase ("flac") ? 8192 : 0;

        if (reader == nullptr ? framesWritten > 0 : std::abs (reader->lengthInSamples - framesWritten) > slack)
        {
            error = writeFailed (destination);
            return false;
        }

        return true;
    }

    bool writeBytes (const juce::File& destination, const juce::File& temporary, const void* data, size_t size, juce::String& error)
    {
        auto stream = openForWriting (temporary);

        if (stream == nullptr || ! stream->write (data, size) || (stream->flush(), ! stream->getStatus().wasOk()))
        {
            error = writeFailed (destination);
            return false;
        }

        return true;
    }
}
