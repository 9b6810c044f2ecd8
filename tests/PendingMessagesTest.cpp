// A thread of its own turning the framework's queue, as the LV2 plugin's message
// thread does: it sleeps between messages, and must still deliver what another
// thread posts and stop when asked, however long it has been asleep.

#include <gtest/gtest.h>

#include "framework/PendingMessages.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
    class WaitingMessageThread : public juce::Thread
    {
    public:
        WaitingMessageThread() : juce::Thread ("waiting msgs") {}

        ~WaitingMessageThread() override
        {
            // A thread that did not stop on its wake is freed by a message (where
            // the framework still takes them), so the test fails on its check
            // instead of hanging here.
            if (isThreadRunning())
            {
                signalThreadShouldExit();
                juce::MessageManager::callAsync ([] {});
                stopThread (-1);
            }
        }

        bool start()
        {
            startThread();
            return started.wait (10000);
        }

        bool stop()
        {
            signalThreadShouldExit();
            waiter.wake();
            return stopThread (10000);
        }

        // The kernel's state of the thread: 'S' while it sleeps.
        char state() const
        {
            std::ifstream stat ("/proc/self/task/" + std::to_string (tid.load()) + "/stat");
            std::string line;
            std::getline (stat, line);
            const auto end = line.rfind (')');
            return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
        }

    private:
        void run() override
        {
            tid = ::gettid();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.signal();

            while (! threadShouldExit())
                waiter.waitAndDispatchNext();
        }

        tarrowin::MessageWaiter waiter;
        juce::WaitableEvent started;
        std::atomic<pid_t> tid { 0 };
    };

    bool waitUntilAsleep (const WaitingMessageThread& thread)
    {
        for (int i = 0; i < 10000; ++i)
        {
            if (thread.state() == 'S')
                return true;

            juce::Thread::sleep (1);
        }

        return false;
    }
}

// Twice, as the plugin's thread stops and starts again while an editor opens and
// closes. Once a test before this one in the same process has stopped the
// framework's loop, posted messages are dropped: then only the stop is checked,
// which is the plugin's last stop (it stops the loop first).
TEST (MessageWaiter, DeliversWhatAnotherThreadPostsAndStopsFromItsSleep)
{
    const bool messagesArePosted = ! juce::MessageManager::getInstance()->hasStopMessageBeenSent();
    WaitingMessageThread thread;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (thread.start());

        if (messagesArePosted)
        {
            juce::WaitableEvent delivered;
            std::atomic<bool> onTheWaitingThread { false };

            std::thread poster ([&]
            {
                juce::MessageManager::callAsync ([&]
                {
                    onTheWaitingThread = juce::Thread::getCurrentThread() == &thread;
                    delivered.signal();
                });
            });
            poster.join();

            EXPECT_TRUE (delivered.wait (10000));
            EXPECT_TRUE (onTheWaitingThread);
        }

        // With nothing more to deliver it sleeps; only the wake can end its wait.
        EXPECT_TRUE (waitUntilAsleep (thread));
        EXPECT_TRUE (thread.stop());
    }

    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}
