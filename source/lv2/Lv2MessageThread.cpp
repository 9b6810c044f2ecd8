#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

// The framework keeps these helpers in a different place in each version.
#if JUCE_MAJOR_VERSION >= 8
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
using FrameworkMessageThread = juce::detail::MessageThread;
using FrameworkHostDrivenEventLoop = juce::detail::HostDrivenEventLoop;
#else
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
using FrameworkMessageThread = juce::MessageThread;
using FrameworkHostDrivenEventLoop = juce::HostDrivenEventLoop;
#endif

#include "lv2/Lv2MessageThread.h"

namespace lv2_message_thread
{
    struct PluginUse::Held
    {
        juce::ScopedJuceInitialiser_GUI framework;
        juce::SharedResourcePointer<FrameworkMessageThread> thread;
    };

    PluginUse::PluginUse() : held (std::make_unique<Held>()) {}
    PluginUse::~PluginUse() = default;

    struct HostDrivenLoop::Held
    {
        juce::SharedResourcePointer<FrameworkHostDrivenEventLoop> loop;
    };

    HostDrivenLoop::HostDrivenLoop() : held (std::make_unique<Held>()) {}
    HostDrivenLoop::~HostDrivenLoop() = default;

    void HostDrivenLoop::processPendingEvents() { held->loop->processPendingEvents(); }
}
