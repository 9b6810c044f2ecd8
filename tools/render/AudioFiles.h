#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The audio formats the renderer reads and writes, and writing a file block by
// block. Errors are one line naming the file and the reason.
namespace AudioFiles
{
    juce::AudioFormatManager& formats();

    // Checks that OUT's extension names a format we can write, before any work is done.
    juce::String checkWritableFormat (const juce::File& file);

    // Writes audio into `temporary` in the format `destination`'s extension names;
    // messages name the destination, which is what the user asked for.
    class Writer
    {
    public:
        Writer (const juce::File& destination, const juce::File& temporary);

        // False with error set when the format does not take this audio or the file cannot be opened.
        bool open (int channels, double sampleRate, juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int count, juce::String& error);

        // Finishes the file and checks that it reads back as the frames written.
        bool close (juce::int64 framesWritten, juce::String& error);

    private:
        juce::File destination, temporary;
        juce::AudioFormat* format = nullptr;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    // Writes bytes into `temporary`; messages name `destination`.
    bool writeBytes (const juce::File& destination, const juce::File& temporary, const void* data, size_t size, juce::String& error);
}
