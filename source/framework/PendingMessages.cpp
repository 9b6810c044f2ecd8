#include "framework/PendingMessages.h"

#include <juce_events/juce_events.h>

// Defined in the framework's Linux messaging code, in another namespace in each version.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace tarrowin
{
    bool dispatchNextPendingMessage()
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue (true);
       #else
        return juce::dispatchNextMessageOnSystemQueue (true);
       #endif
    }

    void dispatchMessagesFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! dispatchNextPendingMessage())
                juce::Thread::sleep (1);
    }
}
