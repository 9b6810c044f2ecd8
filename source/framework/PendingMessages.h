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
}
