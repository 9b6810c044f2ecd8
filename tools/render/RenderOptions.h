#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// Everything the command line asks for, before anything is read or written.
struct RenderOptions
{
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;
    bool quiet = false;
    bool skipExisting = false;          // see the usage text

    juce::File input, output;          // file mode
    juce::File impulseOutput;          // impulse mode
    double impulseSeconds = 4.0;
    double impulseSampleRate = 48000.0;

    // Identifier and value text, in the order given; a later setting wins.
    std::vector<std::pair<juce::String, juce::String>> parameters;
    juce::File stateFile, saveStateFile;
    juce::String presetName;           // a factory preset, instead of a --state file

    // Negative: ring out automatically (see the usage text).
    double tailSeconds = -1.0;
    int blockSize = 512;

    // Output samples: 16 or 24 bits, 32 for 32-bit float, 0 for the format's own choice.
    int bits = 0;
    bool dither = true;

    juce::File spectrogramFile;
    int spectrogramWidth = 1200, spectrogramHeight = 600;
};

struct ParsedCommandLine
{
    std::optional<RenderOptions> options;
    juce::String error;   // set when options is empty
};

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

juce::String usageText();
