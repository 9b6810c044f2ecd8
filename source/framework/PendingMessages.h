#pragma once

// Turning the framework's message queue by hand, for code that owns no message
// loop of its own: a plugin's own message thread, or a host program between its
// calls into a hosted plugin. Modal loops stay off everywhere (a plugin never runs
// a loop inside its host's), so MessageManager::runDispatchLoopUntil is not there.
namespace tarrowin
{
    // Delivers the next pending message of the framework's queue, if there is one;
    // false when there was none.
    bool dispatchNextPendingMessage();

    // Delivers messages as they come for about this long (also while none come).
    void dispatchMessagesFor (int milliseconds);

    // For a thread that turns the queue for as long as it runs: it sleeps in the
    // framework's own wait until there is something to deliver, a message (the
    // framework's timers arrive as messages from its timer thread) or input on a
    // file it watches (an X connection once an editor has opened), so while
    // nothing happens it wakes only when that wait times out, every two seconds.
    // wake() ends a wait from any thread
    // without a message: once MessageManager::stopDispatchLoop has been called the
    // framework drops every message posted.
    class MessageWaiter
    {
    public:
        // The framework keeps the lock of the files it watches while it sleeps:
        // make and destroy a waiter while no thread waits on the queue.
        MessageWaiter();
        ~MessageWaiter();

        // On the message thread: delivers the next message or input, waiting for
        // it as long as it takes, or returns once wake() has been called.
        void waitAndDispatchNext();

        // From any thread: the current wait returns, or the next one if none is
        // under way.
        void wake();

        MessageWaiter (const MessageWaiter&) = delete;
        MessageWaiter& operator= (const MessageWaiter&) = delete;

    private:
        int wakeFd = -1;
    };
}
