#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reading a saved Tarrowin state from a file, as the plugin saves it.
namespace StateFile
{
    // Far beyond any state the plugin writes (a few kilobytes), and small enough to hold.
    inline constexpr juce::int64 largestBytes = 64 * 1024 * 1024;

    // The file's bytes when they hold one of our states: the framework's wrapping
    // (magic, length, text) around well-formed XML with a "Parameters" root
    // element. Errors name the file.
    std::optional<juce::MemoryBlock> read (const juce::File& file, juce::String& error);
}
