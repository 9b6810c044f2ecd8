#include "AudioFiles.h"

#include "InputFile.h"
#include "OggSerials.h"
#include "SampleRates.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace AudioFiles
{
    namespace
    {
        struct OutputFormat
        {
            const char* extensions;   // space-separated, without the dot
            const char* name;
            int container;
            int fixedCodec;           // 0: PCM or float, chosen by --bits
            bool storesFloat;
            std::vector<int> rates;   // empty: any rate Tarrowin renders at, up to highestRate
            int highestRate = (int) SampleRates::highest;
        };

        const std::vector<OutputFormat>& outputFormats()
        {
            static const std::vector<OutputFormat> formats {
                // A WAV grows into RF64 when it passes 4 GB (see containerWritten()).
                { "wav", "WAV", SF_FORMAT_WAV, 0, true, {} },
                { "aif aiff aifc", "AIFF", SF_FORMAT_AIFF, 0, true, {} },
                { "flac", "FLAC", SF_FORMAT_FLAC, 0, false, {} },
                // libvorbis has encoder settings for rates up to 200 kHz.
                { "ogg oga", "Ogg Vorbis", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false, {}, 200000 },
                { "opus", "Opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false, { 8000, 12000, 16000, 24000, 48000 } },
                { "mp3", "MP3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false,
                  { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 } },
                { "caf", "CAF", SF_FORMAT_CAF, 0, true, {} },
                { "w64", "W64", SF_FORMAT_W64, 0, true, {} },
                { "rf64", "RF64", SF_FORMAT_RF64, 0, true, {} },
            };
            return formats;
        }

        const OutputFormat* formatFor (const juce::File& file)
        {
            const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();

            for (const auto& format : outputFormats())
                if (extension.isNotEmpty() && juce::StringArray::fromTokens (format.extensions, " ", "").contains (extension))
                    return &format;

            return nullptr;
        }

        // A WAV is written as an RF64 that libsndfile turns back into a WAV as it
        // closes, unless it has passed the 4 GB a WAV can hold (see open()).
        int containerWritten (const OutputFormat& format)
        {
            return format.container == SF_FORMAT_WAV ? SF_FORMAT_RF64 : format.container;
        }

        juce::String named (const juce::File& file, const juce::String& reason)
        {
            return file.getFullPathName() + ": " + reason;
        }

        juce::String writeFailed (const juce::File& destination)
        {
            return named (destination, "cannot write: write failed (is the disk full?)");
        }

        SampleFormat chosen (const OutputFormat& format, SampleFormat asked)
        {
            if (asked != SampleFormat::automatic || format.fixedCodec != 0)
                return asked;

            return format.storesFloat ? SampleFormat::float32 : SampleFormat::int24;
        }

        int codecOf (const OutputFormat& format, SampleFormat sampleFormat)
        {
            if (format.fixedCodec != 0)
                return format.fixedCodec;

            const auto samples = chosen (format, sampleFormat);
            return samples == SampleFormat::int16 ? SF_FORMAT_PCM_16 : samples == SampleFormat::float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24;
        }

        juce::String rateList (const std::vector<int>& rates)
        {
            juce::StringArray texts;

            for (auto rate : rates)
                texts.add (groupedDigits (rate));

            return texts.joinIntoString (", ", 0, texts.size() - 1) + " or " + texts[texts.size() - 1];
        }

        juce::String formatsTakingAnyRate()
        {
            juce::StringArray names;

            for (const auto& format : outputFormats())
                if (format.rates.empty() && format.highestRate == (int) SampleRates::highest)
                    names.addIfNotAlreadyThere (format.name);

            return names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
        }
    }

    juce::String checkWritableFormat (const juce::File& file, SampleFormat sampleFormat)
    {
        const auto* format = formatFor (file);

        if (format == nullptr)
            return named (file, "cannot write: unknown audio file extension \"" + file.getFileExtension()
                                    + "\" (use .wav, .aiff, .flac, .ogg, .opus, .mp3, .caf, .w64 or .rf64)");

        if (format->fixedCodec != 0 && sampleFormat != SampleFormat::automatic)
            return named (file, "cannot write: --bits does not apply to " + juce::String (format->name) + ", a lossy format");

        if (! format->storesFloat && sampleFormat == SampleFormat::float32)
            return named (file, "cannot write: " + juce::String (format->name) + " stores 16 or 24 bits, not 32-bit float");

        SF_INFO probe {};
        probe.samplerate = format->rates.empty() ? 48000 : format->rates.back();
        probe.channels = 2;
        probe.format = containerWritten (*format) | codecOf (*format, sampleFormat);

        if (! sf_format_check (&probe))
            return named (file, "cannot write: the installed libsndfile has no " + juce::String (format->name) + " encoder");

        return {};
    }

    Writer::Writer (const juce::File& destinationFile, const juce::File& temporaryFile, SampleFormat asked, bool useDither)
        : destination (destinationFile), temporary (temporaryFile), sampleFormat (asked), dither (useDither)
    {
    }

    bool Writer::open (int channelCount, double sampleRate, juce::String& error)
    {
        if (const auto problem = checkWritableFormat (destination, sampleFormat); problem.isNotEmpty())
        {
            error = problem;
            return false;
        }

        const auto& kind = *formatFor (destination);
        const auto rate = (int) sampleRate;

        const bool rateTaken = kind.rates.empty() ? rate <= kind.highestRate
                                                  : std::find (kind.rates.begin(), kind.rates.end(), rate) != kind.rates.end();

        if (! rateTaken)
        {
            const auto lowest = groupedDigits ((juce::int64) SampleRates::lowest);
            const auto taken = kind.rates.empty() ? lowest + " to " + groupedDigits (kind.highestRate) : rateList (kind.rates);
            error = named (destination, "cannot write: " + juce::String (kind.name) + " takes " + taken + " Hz, not "
                                            + groupedDigits (rate) + " Hz (" + formatsTakingAnyRate() + " take any rate from "
                                            + lowest + " to " + groupedDigits ((juce::int64) SampleRates::highest) + " Hz)");
            return false;
        }

        channels = channelCount;
        format = containerWritten (kind) | codecOf (kind, sampleFormat);

        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;

        const int descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);

        if (descriptor >= 0)
            file.reset (sf_open_fd (descriptor, SFM_WRITE, &info, SF_TRUE));

        if (file == nullptr)
        {
            if (descriptor >= 0)
                ::close (descriptor);

            error = writeFailed (destination);
            return false;
        }

        // A WAV is written as one, and becomes RF64 only if it passes 4 GB.
        if (kind.container == SF_FORMAT_WAV)
            sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

        sf_command (file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        if (kind.fixedCodec != 0)
        {
            double quality = 0.7;
            sf_command (file.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
        }

        const auto samples = chosen (kind, sampleFormat);

        if (samples == SampleFormat::int16 || samples == SampleFormat::int24)
            quantiser.emplace (samples == SampleFormat::int16 ? 16 : 24, dither);

        return true;
    }

    bool Writer::write (const juce::AudioBuffer<float>& block, int count, juce::String& error)
    {
        const auto total = (size_t) count * (size_t) channels;
        sf_count_t written = 0;

        if (quantiser.has_value())
        {
            integers.resize (total);

            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    integers[(size_t) (i * channels + ch)] = quantiser->next (block.getSample (ch, i));

            written = sf_writef_int (file.get(), integers.data(), count);
        }
        else
        {
            floats.resize (total);

            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    floats[(size_t) (i * channels + ch)] = block.getSample (ch, i);

            written = sf_writef_float (file.get(), floats.data(), count);
        }

        if (written == count)
            return true;

        error = writeFailed (destination);
        return false;
    }

    namespace
    {
        // libsndfile gives every RF64 of float samples (and so every .wav we
        // write, see open()) a PEAK chunk stamped with the second it was
        // written, whatever it is told: two renders of one state would differ
        // by that stamp. Zero means "no time given" and lets a render repeat
        // byte for byte. False only if the file could not be changed.
        bool clearPeakTimestamp (const juce::File& file)
        {
            const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);

            if (descriptor < 0)
                return false;

            bool cleared = true;
            off_t position = 12; // past "RIFF"/"RF64", its size and "WAVE"

            // The PEAK chunk comes among the few before the samples.
            for (int chunk = 0; chunk < 16; ++chunk)
            {
                unsigned char header[8];

                if (::pread (descriptor, header, sizeof (header), position) != (ssize_t) sizeof (header)
                    || std::memcmp (header, "data", 4) == 0)
                    break;

                const auto size = (off_t) juce::ByteOrder::littleEndianInt (header + 4);

                if (std::memcmp (header, "PEAK", 4) == 0)
                {
                    // The chunk holds its version, then the time stamp.
                    const unsigned char zero[4] {};
                    cleared = size < 8 || ::pwrite (descriptor, zero, sizeof (zero), position + 12) == (ssize_t) sizeof (zero);
                    break;
                }

                position += 8 + size + (size & 1);
            }

            return ::close (descriptor) == 0 && cleared;
        }
    }

    bool Writer::close (juce::int64 framesWritten, juce::String& error)
    {
        // Headers (and a FLAC's last frame, a Vorbis stream's last page) are written
        // as the file closes: reading it back is how a full disk at that moment shows.
        const bool closed = file != nullptr && sf_close (file.release()) == 0
                            && ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64 || clearPeakTimestamp (temporary));
        const auto back = SoundFile::openForReading (temporary);

        // A lossy encoder may end on a whole block of its codec.
        const auto slack = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ? 8192 : 0;

        const bool readsBack = back.file != nullptr ? std::abs ((juce::int64) back.info.frames - framesWritten) <= slack
                                                    : framesWritten == 0;

        if (! closed || ! readsBack)
        {
            error = writeFailed (destination);
            return false;
        }

        // Checked after reading back, so a full disk is reported as such.
        if (juce::String problem; (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && ! OggSerials::makeRepeatable (temporary, problem))
        {
            error = named (destination, "cannot write: the Ogg file libsndfile wrote could not be made repeatable (" + problem + ")");
            return false;
        }

        return true;
    }

    bool writeBytes (const juce::File& destination, const juce::File& temporary, const void* data, size_t size, juce::String& error)
    {
        juce::FileOutputStream stream (temporary);

        if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk() || ! stream.write (data, size)
            || (stream.flush(), ! stream.getStatus().wasOk()))
        {
            error = writeFailed (destination);
            return false;
        }

        return true;
    }
}
