#pragma once

#include "processor/TarrowinAudioProcessor.h"

#include <functional>

// Runs a whole signal through a prepared processor, block by block, followed by
// a tail of silence so the reverb rings out.
struct RenderRequest
{
    int blockSize = 512;
    double tailSeconds = -1.0; // negative: until silent (see below)
    std::function<void (double)> progress; // fraction done, from 0 to 1
};

// How the automatic tail decides the reverb has rung out.
namespace AutomaticTail
{
    inline constexpr float silence = 3.16227766e-5f; // -90 dBFS
    inline constexpr double quietSeconds = 0.25;
    inline constexpr double longestSeconds = 30.0;
}

juce::AudioBuffer<float> renderThrough (TarrowinAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        double sampleRate, const RenderRequest& request);
