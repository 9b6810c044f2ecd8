// Several outputs put in place as one: when one of them cannot be, every
// destination is left as it was (a new one removed again) and nothing of the
// run stays behind, with or without hard links on the file system.

#include "RenderFixtures.h"

#include "OutputSet.h"

#include <cerrno>

using namespace render_fixtures;

namespace
{
    // The file calls, with the temporaries' renames into place counted and the
    // one numbered `failing` (from 1) refused, and hard links refused if asked.
    OutputSet::FileCalls failing (int failingRename, bool hardLinks)
    {
        auto count = std::make_shared<int> (0);
        OutputSet::FileCalls calls;

        calls.rename = [count, failingRename] (const char* from, const char* to) {
            if (juce::String (from).contains ("_temp") && ++*count == failingRename)
            {
                errno = EIO;
                return -1;
            }

            return ::rename (from, to);
        };

        if (! hardLinks)
            calls.link = [] (const char*, const char*) { errno = EPERM; return -1; };

        return calls;
    }
}

TEST (OutputSet, WhenOneOutputCannotBePutInPlaceNoDestinationChanges)
{
    struct Case
    {
        const char* name;
        std::vector<bool> existedBefore;
        int failingRename;   // 0: none fails
        bool hardLinks;
    };

    const Case cases[] = {
        { "the second of two fails", { true, true }, 2, true },
        { "the second of three fails, the first is new", { false, true, true }, 2, true },
        { "the third of three fails", { true, false, true }, 3, true },
        { "the first fails", { true, true }, 1, true },
        { "the second fails, no hard links", { true, false, true }, 2, false },
        { "the last fails, no hard links", { true, true }, 2, false },
        { "none fails", { true, false, true }, 0, true },
        { "none fails, no hard links", { true, false, true }, 0, false },
    };

    for (const auto& c : cases)
    {
        Workspace work;
        std::vector<juce::File> destinations;

        for (size_t i = 0; i < c.existedBefore.size(); ++i)
        {
            destinations.push_back (work.file ("out" + juce::String ((int) i) + ".wav"));

            if (c.existedBefore[i])
                destinations.back().appendText ("earlier " + juce::String ((int) i));
        }

        const auto before = work.snapshot();
        juce::String error;
        {
            OutputSet outputs (failing (c.failingRename, c.hardLinks));

            for (size_t i = 0; i < destinations.size(); ++i)
                outputs.add (destinations[i], error).appendText ("new " + juce::String ((int) i));

            ASSERT_EQ (error, "") << c.name;
            EXPECT_EQ (outputs.commit (error), c.failingRename == 0) << c.name;
        }

        if (c.failingRename != 0)
        {
            const auto failed = destinations[(size_t) c.failingRename - 1].getFullPathName();
            EXPECT_EQ (error, failed + ": cannot write: could not replace the file (" + juce::String (std::strerror (EIO)) + ")") << c.name;
            EXPECT_EQ (work.snapshot(), before) << c.name;
        }
        else
        {
            for (size_t i = 0; i < destinations.size(); ++i)
                EXPECT_EQ (destinations[i].loadFileAsString(), "new " + juce::String ((int) i)) << c.name;

            EXPECT_EQ (work.snapshot().size(), (int) destinations.size()) << c.name << ": no temporary or kept file stays";
        }
    }
}
