#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// Prints one line per check and remembers whether any failed.
class Report
{
public:
    explicit Report (const juce::String& subject) { std::printf ("== %s\n", subject.toRawUTF8()); }

    bool check (bool passed, const juce::String& what)
    {
        std::printf ("%s %s\n", passed ? "PASS" : "FAIL", what.toRawUTF8());
        std::fflush (stdout);
        failures += passed ? 0 : 1;
        return passed;
    }

    void note (const juce::String& what) { std::printf ("NOTE %s\n", what.toRawUTF8()); }

    int finish() const
    {
        std::printf ("== %s\n", failures == 0 ? "all checks passed" : (juce::String (failures) + " check(s) failed").toRawUTF8());
        return failures == 0 ? 0 : 1;
    }

private:
    int failures = 0;
};
