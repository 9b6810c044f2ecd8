#pragma once

// The framework's message thread for plugins on Linux: a thread of its own while
// no editor is open, the host's UI thread (driven by the UI's idle calls) while
// one is. The framework keeps these helpers in a different place in each version.

#ifndef JUCE_GUI_BASICS_INCLUDE_XHEADERS
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_MAJOR_VERSION >= 8
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace lv2_message_thread
{
    using MessageThread = juce::detail::MessageThread;
    using HostDrivenEventLoop = juce::detail::HostDrivenEventLoop;
}
#else
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace lv2_message_thread
{
    using MessageThread = juce::MessageThread;
    using HostDrivenEventLoop = juce::HostDrivenEventLoop;
}
#endif
