// Release builds compile the engine's debug checks out; this file compiles them
// in, so that every build tree shows they stop a caller that breaks the
// contract and let through one that keeps it. Its executable takes nothing else
// of the engine that includes the checked headers (see tests/CMakeLists.txt).
#undef NDEBUG

#include "dsp/LinearDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int maximum = 17;
    constexpr int count = 8;
}

TEST (LinearDelayLineChecks, PopSamplesStopsADelayOutsideTheLine)
{
    const float outside[] = { -0.25f, -1.0e-30f, std::nextafter ((float) maximum, INFINITY), 1.0e9f,
                              INFINITY, -INFINITY, NAN };

    for (const float delay : outside)
    {
        LinearDelayLine line (maximum);
        std::vector<float> delays (count, 3.0f), out (count);
        delays[count - 3] = delay;
        EXPECT_DEATH (line.popSamples (delays.data(), out.data(), count), "delaysWithinLine") << delay;
    }
}

TEST (LinearDelayLineChecks, PopSamplesStopsResultsWrittenOverItsDelays)
{
    LinearDelayLine line (maximum);
    std::vector<float> buffer (2 * count, 3.0f);
    EXPECT_DEATH (line.popSamples (buffer.data(), buffer.data(), count), "out \\+ count");
    EXPECT_DEATH (line.popSamples (buffer.data() + 4, buffer.data(), count), "out \\+ count");
    EXPECT_DEATH (line.popSamples (buffer.data(), buffer.data() + count - 1, count), "out \\+ count");
}

TEST (LinearDelayLineChecks, PopSamplesLetsThroughBothEndsOfTheLineAndAdjacentBuffers)
{
    // The delays in the middle third, the results just before it and just after it.
    LinearDelayLine line (maximum);
    std::vector<float> buffer (3 * count, (float) maximum);
    buffer[count] = 0.0f;
    buffer[count + 1] = -0.0f;

    line.popSamples (buffer.data() + count, buffer.data(), count);
    line.popSamples (buffer.data() + count, buffer.data() + 2 * count, count);
    line.popSamples (nullptr, nullptr, 0);
    EXPECT_EQ (line.getDelay(), (float) maximum);
}
