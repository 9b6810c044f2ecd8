#include "lv2/Lv2MessageThread.h"

#include "framework/PendingMessages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace
{
    // Processors handed over for deletion on the message thread.
    struct Retired
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    };

    Retired& retired()
    {
        static Retired r;
        return r;
    }

    // Deletes every processor handed over so far, on the calling thread, outside the lock.
    void deleteRetiredProcessors()
    {
        std::vector<std::unique_ptr<juce::AudioProcessor>> going;

        {
            const std::lock_guard<std::mutex> lock (retired().mutex);
            going.swap (retired().processors);
        }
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
        // A name the kernel keeps whole (15 bytes; the framework sets none longer),
        // so that tools listing a host's threads can tell this one apart.
        MessageThread() : juce::Thread ("Tarrowin msgs") { start(); }

        ~MessageThread() override
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            stop();

            // No message thread runs now, so no timer can: this thread takes its
            // place for what was handed over and not yet deleted there, before
            // the framework shuts down.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            deleteRetiredProcessors();
        }

        void start()
        {
            startThread (Priority::high);
            started.wait (10000);
        }

        // Prompt whether the thread is busy or asleep: the wake ends its wait
        // even after stopDispatchLoop, when the framework takes no more messages.
        void stop()
        {
            signalThreadShouldExit();
            waiter.wake();
            stopThread (-1);
        }

    private:
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.signal();

            // Asleep until a message, a timer's turn (the framework's timer
            // thread posts it) or a stop, rather than looking every millisecond.
            while (! threadShouldExit())
                waiter.waitAndDispatchNext();
        }

        juce::WaitableEvent started;
        // Made before the thread starts and gone after it has stopped (when the
        // host's UI thread turns the queue, it never waits on it).
        tarrowin::MessageWaiter waiter;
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

            while (tarrowin::dispatchNextPendingMessage())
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

    // The framework counts its users in a plain integer and sets itself up (the
    // message manager) and shuts down unguarded, while LV2 lets a host
    // instantiate and clean up different instances on different threads at
    // once: instances take and let go of the framework one at a time.
    static std::mutex& frameworkUse()
    {
        static std::mutex mutex;
        return mutex;
    }

    PluginUse::PluginUse()
    {
        const std::lock_guard<std::mutex> lock (frameworkUse());
        held = std::make_unique<Held>();
    }

    PluginUse::~PluginUse()
    {
        const std::lock_guard<std::mutex> lock (frameworkUse());
        held.reset();
    }

    void deleteOnMessageThread (std::unique_ptr<juce::AudioProcessor> processor)
    {
        {
            const std::lock_guard<std::mutex> lock (retired().mutex);
            retired().processors.push_back (std::move (processor));
        }

        juce::MessageManager::callAsync ([] { deleteRetiredProcessors(); });
    }

    struct HostDrivenLoop::Held
    {
        juce::SharedResourcePointer<HostDrivenEventLoop> loop;
    };

    HostDrivenLoop::HostDrivenLoop() : held (std::make_unique<Held>()) {}
    HostDrivenLoop::~HostDrivenLoop() = default;

    void HostDrivenLoop::processPendingEvents() { held->loop->processPendingEvents(); }
}
