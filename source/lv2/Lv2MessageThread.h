#pragma once

#include <memory>

// The framework's message thread for the plugin on Linux: a thread of its own
// while no editor is open, the host's UI thread (driven by the UI's idle calls)
// while one is.
namespace lv2_message_thread
{
    // Held by every plugin instance: the framework set up, and its message thread.
    class PluginUse
    {
    public:
        PluginUse();
        ~PluginUse();

    private:
        struct Held;
        std::unique_ptr<Held> held;
    };

    // Held while an editor is open: makes the calling (host UI) thread the message
    // thread, whose messages processPendingEvents then delivers.
    class HostDrivenLoop
    {
    public:
        HostDrivenLoop();
        ~HostDrivenLoop();

        void processPendingEvents();

    private:
        struct Held;
        std::unique_ptr<Held> held;
    };
}
