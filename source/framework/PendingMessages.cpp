#include "framework/PendingMessages.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

// Defined in the framework's Linux messaging code, in another namespace in each version.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace
{
    bool dispatchNext (bool returnIfNoPendingMessages)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
       #else
        return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
       #endif
    }
}

namespace tarrowin
{
    bool dispatchNextPendingMessage()
    {
        return dispatchNext (true);
    }

    void dispatchMessagesFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! dispatchNextPendingMessage())
                juce::Thread::sleep (1);
    }

    // The wake is a file of its own among those the framework polls: its poll
    // returns when the file becomes readable, and the framework's wait returns
    // once something has been delivered, which the file's callback (emptying
    // it) counts as. The file stays readable until then, so a wake() that comes
    // before the wait starts is not lost. (The framework's poll also gives up
    // every two seconds, only to poll again: its sole wake-up while idle.)
    //
    // Where there is no such file (another system, or none could be made) the
    // waiter falls back to looking for a message every millisecond.
    MessageWaiter::MessageWaiter()
    {
       #if JUCE_LINUX
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        jassert (wakeFd >= 0);

        if (wakeFd >= 0)
            juce::LinuxEventLoop::registerFdCallback (wakeFd, [] (int fd)
            {
                eventfd_t count;
                [[maybe_unused]] const auto result = ::eventfd_read (fd, &count);
            });
       #endif
    }

    MessageWaiter::~MessageWaiter()
    {
       #if JUCE_LINUX
        if (wakeFd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (wakeFd);
            ::close (wakeFd);
        }
       #endif
    }

    void MessageWaiter::waitAndDispatchNext()
    {
        if (wakeFd >= 0)
            dispatchNext (false);
        else if (! dispatchNextPendingMessage())
            juce::Thread::sleep (1);
    }

    void MessageWaiter::wake()
    {
       #if JUCE_LINUX
        if (wakeFd >= 0)
            ::eventfd_write (wakeFd, 1);
       #endif
    }
}
