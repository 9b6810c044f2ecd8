/*
 * Replaces malloc, calloc, realloc, free and four pthread lock calls in this binary with versions
 * that bump a shared atomic counter whenever the calling thread's onAudioPath flag is set. Each
 * then passes the call on, the allocator calls to glibc's __libc_ entry points and the lock calls
 * to the next definition found through dlsym. The file also builds the seccomp filter that the
 * fork-based helper installs in a child process.
 */
#include "RealtimeHooks.h"

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <stddef.h>
#include <sys/prctl.h>

namespace realtime_hooks
{
    thread_local bool onAudioPath = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };

    bool installNoSystemCallsFilter()
    {
        // The filter loads the system call number; if it is __NR_exit the jump falls through to
        // allow, and otherwise it skips one instruction to the kill.
        sock_filter filter[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };

        // An unprivileged process must set no_new_privs before the kernel accepts a seccomp
        // filter; && skips the second call if the first one fails.
        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }
}

namespace
{
    using realtime_hooks::onAudioPath;

    void noteAllocation() { if (onAudioPath) ++realtime_hooks::allocations; }
    void noteLock() { if (onAudioPath) ++realtime_hooks::locks; }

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
    // A free of null does no work, so it is not counted.
    void free (void* p) { if (p != nullptr) noteAllocation(); __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        noteLock();
        // The real function is looked up once, on the first call, and kept for later calls.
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
