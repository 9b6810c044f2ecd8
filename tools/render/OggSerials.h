#pragma once

#include <juce_core/juce_core.h>

// libsndfile starts every Ogg stream it writes (Vorbis, Opus) with a random
// serial number, which every page carries and every page's checksum covers: two
// renders of one state would differ in every page. Once the file is closed this
// gives its one stream a serial number derived from the file's own content and
// recomputes the checksums, so the same render gives the same bytes, while two
// different renders, joined into one chained file as Ogg allows, still tell their
// streams apart.
namespace OggSerials
{
    // Rewrites the file in place. False with `problem` set (a reason, without the
    // file's name) when the file is not one whole, intact Ogg stream as libsndfile
    // writes it; the file is then left as it was.
    bool makeRepeatable (const juce::File& file, juce::String& problem);
}
