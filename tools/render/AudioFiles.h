#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Reading and writing the renderer's files. Writers go through a temporary file
// beside the target that is renamed at the end, so a failed run leaves no
// half-written file behind. Errors are one line naming the file and the reason.
namespace AudioFiles
{
    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    std::optional<Audio> read (const juce::File& file, juce::String& error);

    // Checks that OUT's extension names a format we can write, before any work is done.
    juce::String checkWritableFormat (const juce::File& file);

    bool write (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error);

    bool writeBytes (const juce::File& file, const void* data, size_t size, juce::String& error);
}
