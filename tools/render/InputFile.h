#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// An audio file opened for reading, with its header checked against the file
// itself: the framework's readers believe whatever a header says, so a header
// whose rate, channels or length cannot be true is refused here, or its length
// cut to what the file can really hold (with a warning).
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;   // frames to read: what the header claims, or less
    double sampleRate = 0.0;
    int channels = 0;
};

// Errors and warnings are one line naming the file and the reason.
std::optional<InputFile> openInputFile (const juce::File& file, juce::String& error, juce::String& warning);
