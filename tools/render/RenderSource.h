#pragma once

#include "InputFile.h"
#include "RenderOptions.h"

#include <optional>

// Where the audio comes from: the input file, or a single click for --impulse.
struct RenderSource
{
    std::optional<InputFile> file;
    juce::int64 length = 0;
    double sampleRate = 0.0;
    int channels = 2;

    // Fills the block with the frames from `position` on; false when the file could not be read.
    bool read (juce::AudioBuffer<float>& block, juce::int64 position) const;
};

// Errors and warnings name the file and the reason.
std::optional<RenderSource> openSource (const RenderOptions& options, juce::String& error, juce::String& warning);
