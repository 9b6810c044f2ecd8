#pragma once

// This test binary replaces the allocator and the lock entry points with ones
// that count calls made by a thread that is "on the audio path"; and it can run
// code in a child process under a seccomp filter that lets no system call pass.

#include <atomic>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace realtime_hooks
{
    extern thread_local bool onAudioPath;
    extern std::atomic<int> allocations;
    extern std::atomic<int> locks;

    // Counts what `body` allocates and locks on this thread.
    template <typename Body>
    void onTheAudioPath (Body&& body)
    {
        onAudioPath = true;
        body();
        onAudioPath = false;
    }

    bool installNoSystemCallsFilter();

    // Runs `body` in a child process under the filter; the child's exit status.
    template <typename Body>
    int runWithoutSystemCalls (Body&& body)
    {
        const pid_t child = fork();

        if (child == 0)
        {
            if (! installNoSystemCallsFilter())
                _exit (2);

            body();
            syscall (SYS_exit, 0); // the one call the filter allows
        }

        int status = 0;
        waitpid (child, &status, 0);
        return status;
    }
}
