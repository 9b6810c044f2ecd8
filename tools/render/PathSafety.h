#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The files one run touches, and the checks that keep a run from writing over
// what it reads or writing two results into one file. Paths are compared as
// written, through symbolic links (the real folder) and by device and inode
// (hard links).
namespace PathSafety
{
    struct NamedFile
    {
        juce::File file;
        juce::String role; // how errors call it: "IN", "the --state file", ...
    };

    // Everything that must hold for the outputs before anything is read or written:
    // their folder exists; nothing at their path is a folder, a symbolic link or
    // another kind of non-regular file; none is the same file as an input or as
    // another output. Returns an error naming the file and the reason, or "".
    juce::String checkOutputs (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

    // An input that exists and is a regular file (or a link to one); "" when it is,
    // else the reason (for a message that names the file).
    juce::String whyNotReadable (const juce::File& file);
}
