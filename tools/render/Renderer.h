#pragma once

#include "processor/TarrowinAudioProcessor.h"

#include <algorithm>
#include <functional>

// Runs a signal through a prepared processor block by block, followed by a tail
// of silence so the reverb rings out. Nothing longer than one block is held:
// each block is read, processed and handed on, so a render of any length,
// rate or tail takes the same memory.
struct RenderRequest
{
    int blockSize = 512;
    double tailSeconds = -1.0; // negative: until silent (see below)
    std::function<void (double)> progress; // fraction done, from 0 to 1
    juce::int64 expectedInputLength = -1;  // for progress, when the input may end before its most
};

// How the automatic tail decides the reverb has rung out.
namespace AutomaticTail
{
    inline constexpr float silence = 3.16227766e-5f; // -90 dBFS
    inline constexpr double quietSeconds = 0.25;
    inline constexpr double longestSeconds = 30.0;

    // The settings' own tail bounds the wait too: past it (and the quiet stretch
    // after it) nothing is left above 90 dB below the loudest, quiet or not.
    inline double longestFor (const TarrowinAudioProcessor& processor)
    {
        return std::min (longestSeconds, processor.getTailLengthSeconds() + quietSeconds);
    }
}

// Fills the block (already sized, and silent) with the input from the given frame
// on and returns how many frames it filled. Fewer than the block holds end the
// input there: the tail follows.
using ReadInput = std::function<int (juce::AudioBuffer<float>& block, juce::int64 position)>;

// Takes the first `count` frames of a processed block; false when they could not be written.
using WriteOutput = std::function<bool (const juce::AudioBuffer<float>& block, int count)>;

struct RenderOutcome
{
    bool outputFailed = false;
    juce::int64 inputFramesRead = 0; // fewer than inputLength when the input ended before its most
    juce::int64 framesWritten = 0;
};

// inputLength is the most the input may hold; it ends where reading first falls short.
RenderOutcome renderThrough (TarrowinAudioProcessor& processor, int channels, juce::int64 inputLength, double sampleRate,
                             const ReadInput& read, const WriteOutput& write, const RenderRequest& request);
