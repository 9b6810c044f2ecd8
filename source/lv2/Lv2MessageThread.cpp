#include "lv2/Lv2MessageThread.h"

#include <juce_events/juce_events.h>

// Defined in the framework's Linux messaging code, in another namespace in each version.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace
{
    // Delivers the next pending message of the framework's queue, if there is one.
    bool dispatchNextPendingMessage()
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue (true);
       #else
        return juce::dispatchNextMessageOnSystemQueue (true);
       #endif
    }
}

namespace
{
    // As the framework's own plugin message thread, except that it leaves the X
    // server alone: the framework's would connect to one at once (to ":0.0" when
    // DISPLAY is unset), and the X library ends the whole host when a server it is
    // connected to goes away. An editor connects when it opens.
    class MessageThread : public juce::Thread
    {
    public:
        MessageThread() : juce::Thread ("Tarrowin LV2 message thread") { start(); }

        ~MessageThread() override
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            stop();
        }

        void start()
        {
            startThread (Priority::high);
            started.wait (10000);
        }

        void stop()
        {
            signalThreadShouldExit();
            stopThread (-1);
        }

    private:
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.signal();

            while (! threadShouldExit())
                if (! dispatchNextPendingMessage())
                    juce::Thread::sleep (1);
        }

        juce::WaitableEvent started;
    };

    // While an editor is open the host's UI thread is the message thread.
    class HostDrivenEventLoop
    {
    public:
        HostDrivenEventLoop()
        {
            messageThread->stop();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }

        ~HostDrivenEventLoop() { messageThread->start(); }

        void processPendingEvents()
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            while (dispatchNextPendingMessage())
            {
            }
        }

    private:
        juce::SharedResourcePointer<MessageThread> messageThread;
    };
}

namespace lv2_message_thread
{
    struct PluginUse::Held
    {
        juce::ScopedJuceInitialiser_GUI framework;
        juce::SharedResourcePointer<MessageThread> thread;
    };

    PluginUse::PluginUse() : held (std::make_unique<Held>()) {}
    PluginUse::~PluginUse() = default;

    struct HostDrivenLoop::Held
    {
        juce::SharedResourcePointer<HostDrivenEventLoop> loop;
    };

    HostDrivenLoop::HostDrivenLoop() : held (std::make_unique<Held>()) {}
    HostDrivenLoop::~HostDrivenLoop() = default;

    void HostDrivenLoop::processPendingEvents() { held->loop->processPendingEvents(); }
}
