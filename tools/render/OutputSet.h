#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

// All the files one run writes, as one unit: each is written to a hidden
// temporary file beside its destination, and only when every one of them has
// been written are they renamed into place. Until then the destinations are
// untouched; a failure, an exception or Ctrl-C removes the temporaries. If one
// of the renames fails, those done before it are undone: every destination
// holds its previous file again, or is gone again if it had none.
class OutputSet
{
public:
    // The calls that put files in place; a test hands in its own to make one fail.
    struct FileCalls
    {
        std::function<int (const char* from, const char* to)> rename = ::rename;
        std::function<int (const char* existing, const char* newName)> link = ::link;
    };

    OutputSet();
    explicit OutputSet (FileCalls calls);
    ~OutputSet();

    // Creates the temporary file for a destination and returns it, or an empty
    // File with error set (naming the destination).
    juce::File add (const juce::File& destination, juce::String& error);

    // Renames every temporary over its destination, all or none; false with error
    // set when one could not be put in place. A set that was not committed deletes
    // its temporaries.
    bool commit (juce::String& error);

private:
    struct Entry
    {
        juce::File destination, temporary;
    };

    FileCalls calls;
    std::vector<Entry> entries;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (OutputSet)
};
