#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cstdlib>

using namespace testing_helpers;

namespace
{
    // The kept bytes of a format this processor writes (tests/stored-formats).
    // With TARROWIN_UPDATE_STORED_FORMATS=1 in the environment the test writes
    // them instead: only for a change of format made on purpose.
    void expectKeptBytes (const std::vector<char>& bytes, const char* fileName)
    {
        const auto kept = juce::File (TARROWIN_STORED_FORMATS_DIR).getChildFile (fileName);

        if (const char* update = std::getenv ("TARROWIN_UPDATE_STORED_FORMATS"); update != nullptr && juce::String (update) == "1")
            ASSERT_TRUE (kept.replaceWithData (bytes.data(), bytes.size()));

        juce::MemoryBlock expected;
        ASSERT_TRUE (kept.loadFileAsData (expected)) << kept.getFullPathName();
        const auto* data = static_cast<const char*> (expected.getData());
        EXPECT_TRUE (std::vector<char> (data, data + expected.getSize()) == bytes)
            << fileName << " is no longer what the processor saves";
    }
}

// Hosts keep these bytes in their sessions: the parameters' ids, order and
// values as the state writes them must never change.
TEST (StoredFormats, SavedStatesKeepTheirBytes)
{
    TarrowinAudioProcessor fresh;
    expectKeptBytes (stateBytes (fresh), "fresh.state");

    // Every parameter away from its default, through the host's normalised form.
    TarrowinAudioProcessor moved;
    const auto& parameters = moved.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (0.93f - 0.07f * (float) i);

    expectKeptBytes (stateBytes (moved), "moved.state");
}
