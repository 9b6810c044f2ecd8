#include "InputFile.h"

#include "AudioFiles.h"
#include "PathSafety.h"
#include "SampleRates.h"

#include <cmath>

namespace
{
    // The least a WAV (RIFF, fmt and data chunk headers) or an AIFF (FORM, COMM
    // and SSND headers) holds besides its samples.
    constexpr juce::int64 smallestWavHeader = 44;
    constexpr juce::int64 smallestAiffHeader = 54;

    // FLAC and Vorbis store digital silence in a few bytes per thousands of frames;
    // no real file comes near this many frames per byte.
    constexpr juce::int64 mostFramesPerCompressedByte = 16384;

    // Thousands grouped, so that a lying header's numbers are easy to compare.
    juce::String count (juce::int64 n)
    {
        auto digits = juce::String (n);
        const int first = n < 0 ? 1 : 0;

        for (int i = digits.length() - 3; i > first; i -= 3)
            digits = digits.substring (0, i) + "," + digits.substring (i);
        return digits;
    }

    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        const auto name = reader.getFormatName();
        return name.startsWithIgnoreCase ("WAV") || name.startsWithIgnoreCase ("AIFF");
    }

    // The most frames the file's bytes can hold, or -1 when the header's sample size is not one a file can have.
    juce::int64 mostFramesIn (const juce::AudioFormatReader& reader, juce::int64 fileSize)
    {
        if (! isUncompressed (reader))
            return fileSize * mostFramesPerCompressedByte;

        const auto bits = (int) reader.bitsPerSample;

        if (bits < 8 || bits > 64 || bits % 8 != 0)
            return -1;

        const auto header = reader.getFormatName().startsWithIgnoreCase ("WAV") ? smallestWavHeader : smallestAiffHeader;
        return std::max ((juce::int64) 0, fileSize - header) / ((juce::int64) reader.numChannels * bits / 8);
    }
}

std::optional<InputFile> openInputFile (const juce::File& file, juce::String& error, juce::String& warning)
{
    const auto named = [&] (const juce::String& reason) { return file.getFullPathName() + ": " + reason; };

    if (const auto reason = PathSafety::whyNotReadable (file); reason.isNotEmpty())
    {
        error = named (reason);
        return std::nullopt;
    }

    InputFile input;
    input.reader.reset (AudioFiles::formats().createReaderFor (file));

    if (input.reader == nullptr)
    {
        error = named (file.hasReadAccess() ? "cannot read: not a WAV, AIFF, FLAC or Ogg Vorbis file"
                                            : "cannot read: permission denied");
        return std::nullopt;
    }

    const auto& reader = *input.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
    {
        error = named ("has " + juce::String (reader.numChannels) + " channels; Tarrowin takes mono or stereo");
        return std::nullopt;
    }

    if (! (reader.sampleRate >= SampleRates::lowest && reader.sampleRate <= SampleRates::highest))
    {
        const auto rate = reader.sampleRate;
        const bool whole = std::abs (rate) < 1.0e15 && std::abs (rate - std::round (rate)) < 1.0e-9;
        const auto rateText = whole ? count ((juce::int64) rate) : juce::String (rate);
        error = named ("cannot read: its header gives a sample rate of " + rateText
                       + " Hz; Tarrowin renders at " + count ((juce::int64) SampleRates::lowest) + " to "
                       + count ((juce::int64) SampleRates::highest) + " Hz");
        return std::nullopt;
    }

    const auto most = mostFramesIn (reader, file.getSize());

    if (most < 0)
    {
        error = named ("cannot read: its header gives " + juce::String (reader.bitsPerSample) + " bits per sample");
        return std::nullopt;
    }

    input.length = std::max ((juce::int64) 0, reader.lengthInSamples);

    if (input.length > most)
    {
        const auto claim = "its header claims " + count (input.length) + " frames but its "
                         + count (file.getSize()) + " bytes hold at most " + count (most);

        if (most == 0 || ! isUncompressed (reader))
        {
            error = named ("cannot read: " + claim);
            return std::nullopt;
        }

        warning = named (claim + "; reading those " + count (most));
        input.length = most;
    }

    input.sampleRate = reader.sampleRate;
    input.channels = (int) reader.numChannels;
    return input;
}
