#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// All the files one run writes, as one unit: each is written to a hidden
// temporary file beside its destination, and only when every one of them has
// been written are they renamed into place. Until then the destinations are
// untouched; a failure, an exception or Ctrl-C removes the temporaries.
class OutputSet
{
public:
    OutputSet();
    ~OutputSet();

    // Creates the temporary file for a destination and returns it, or an empty
    // File with error set (naming the destination).
    juce::File add (const juce::File& destination, juce::String& error);

    // Renames every temporary over its destination; false with error set when a
    // rename fails. A set that was not committed deletes its temporaries.
    bool commit (juce::String& error);

private:
    struct Entry
    {
        juce::File destination, temporary;
    };

    std::vector<Entry> entries;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (OutputSet)
};
