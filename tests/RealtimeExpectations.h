#pragma once

// What a test of a plugin's audio thread found, and the one way the three format
// tests judge it.

#include "RealtimeHooks.h"

#include <gtest/gtest.h>

namespace realtime_hooks
{
    // Locks and allocations counted on the audio path over `blocks` blocks, and
    // the exit status of a child process that ran blocks under the filter that
    // lets no system call pass.
    struct Counts
    {
        int allocations = 0, locks = 0, status = -1;
    };

    inline void expectRealtimeSafe (const Counts& counts, int blocks)
    {
        EXPECT_EQ (counts.locks, 0) << "locks taken in " << blocks << " blocks";
        EXPECT_EQ (counts.allocations, 0) << "allocations in " << blocks << " blocks";
        EXPECT_TRUE (WIFEXITED (counts.status) && WEXITSTATUS (counts.status) == 0)
            << "a system call in the blocks run without them (status " << counts.status << ")";
    }
}
