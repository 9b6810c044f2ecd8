// Proves that block processing never allocates, never takes a lock and never
// enters the kernel: the allocator and the lock entry points are replaced in
// this test binary and count calls made by a thread that is "on the audio
// path"; system calls are caught by a seccomp filter in a child process.

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace
{
    thread_local bool onAudioPath = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };

    void noteAllocation() { if (onAudioPath) ++allocations; }
    void noteLock() { if (onAudioPath) ++locks; }

    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
}

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size) { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
    void free (void* p) { if (p != nullptr) noteAllocation(); __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        noteLock();
        static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        return real (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        noteLock();
        static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return real (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        noteLock();
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        return real (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        noteLock();
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        return real (l);
    }
}

namespace
{
    struct Rig
    {
        // The defaults run the chunked engine throughout; a tiny size makes
        // every frame fall back to the per-sample one.
        Rig (bool stereo, float stages, float size = 500.0f)
        {
            testing_helpers::useChannels (processor, stereo ? 2 : 1);
            processor.prepareToPlay (48000.0, 512);
            testing_helpers::setPlain (processor, "numStages", stages);
            testing_helpers::setPlain (processor, "width", size);
            buffer.setSize (stereo ? 2 : 1, 512);
        }

        // Every block sees fresh tables, so the handover's swap is exercised too.
        void processBlocks (int count)
        {
            for (int block = 0; block < count; ++block)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, (float) ((i * 7 + block + ch) % 13) / 13.0f - 0.5f);

                onAudioPath = true;
                processor.processBlock (buffer, midi);
                onAudioPath = false;

                processor.randomiseAllpassCoefficients();
            }
        }

        TarrowinAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    bool installNoSystemCallsFilter()
    {
        sock_filter filter[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };

        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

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

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    struct Setting { float stages, size; };

    for (const auto setting : { Setting { 32.0f, 500.0f }, Setting { 256.0f, 500.0f }, Setting { 256.0f, 0.001f } })
        for (const bool stereo : { true, false })
        {
            Rig rig (stereo, setting.stages, setting.size);
            allocations = 0;
            locks = 0;

            rig.processBlocks (50);

            const auto where = std::to_string ((int) setting.stages) + " stages, size " + std::to_string (setting.size)
                             + (stereo ? ", stereo" : ", mono");
            EXPECT_EQ (allocations.load(), 0) << where;
            EXPECT_EQ (locks.load(), 0) << where;
        }
}

TEST (RealtimeSafety, TheHooksDoSeeAllocationsAndLocks)
{
    // Without this the test above could pass with hooks that never fire.
    allocations = 0;
    locks = 0;
    onAudioPath = true;
    auto* p = new std::vector<int> (100);
    { std::mutex m; std::lock_guard<std::mutex> lock (m); }
    onAudioPath = false;
    delete p;

    EXPECT_GE (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockMakesNoSystemCalls)
{
    Rig rig (true, 256.0f);
    rig.processBlocks (2); // binds every symbol before the filter goes on

    const int probe = runWithoutSystemCalls ([] {});

    if (! WIFEXITED (probe) || WEXITSTATUS (probe) != 0)
        GTEST_SKIP() << "seccomp filters are not available here";

    const int status = runWithoutSystemCalls ([&rig]
    {
        for (int block = 0; block < 50; ++block)
            rig.processor.processBlock (rig.buffer, rig.midi);
    });

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "the audio path made a system call (child ended with status " << status << ")";

    const int control = runWithoutSystemCalls ([] { (void) getpid(); });
    EXPECT_TRUE (WIFSIGNALED (control)) << "the filter must stop an ordinary system call";
}
