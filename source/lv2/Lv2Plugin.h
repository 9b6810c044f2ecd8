#pragma once

#include "lv2/Lv2MessageThread.h"
#include "lv2/Lv2PortLayout.h"
#include "processor/TarrowinAudioProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

// One instance of the LV2 plugin: the processor behind LV2's ports and state.
//
// The host owns the control ports. run() takes a port's value into its parameter
// only when the host changed it since the last run, so a state restored by the
// host is not overwritten by port values the host has not touched since. It does
// so without allocating, locking or calling the system: it sets the parameter's
// own value and the plain value that block processing reads (which is what saved
// states are written from), and leaves telling the editor to the editor's own
// thread, where the framework's listeners (which lock and post messages) may run.
//
// Save, restore and cleanup may come from any host thread and never wait for the
// framework's message thread: while an editor is open that is the host's UI
// thread, which may itself be waiting for the very call.
class TarrowinLv2Plugin : private juce::AudioProcessorListener
{
public:
    static constexpr int controlCount = Lv2PortLayout::controlCount;

    // Which control ports changed, one bit each: the audio thread and the
    // editor's thread hand these sets to each other without a lock.
    using PortSet = uint32_t;
    static_assert (controlCount <= std::numeric_limits<PortSet>::digits, "more control ports than bits in a PortSet");

    TarrowinLv2Plugin (double sampleRate, const LV2_URID_Map& map);
    ~TarrowinLv2Plugin() override;

    void connectPort (uint32_t index, void* data) noexcept;
    void activate() noexcept;
    void run (uint32_t sampleCount) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    TarrowinAudioProcessor& getProcessor() noexcept { return *processor; }

    // The plain value block processing uses for the parameter at this index.
    float plainValue (int parameterIndex) const noexcept { return plainValues[(size_t) parameterIndex]->load(); }

    // Tells the parameters' listeners (the editor) of values the host set through
    // the ports. Called on the editor's thread.
    void publishHostChanges();

    // True on the thread that is telling parameters of values the host set
    // through the ports: those need not be written back to the host.
    bool isPublishingHostValues() const noexcept { return publishingThread.load() == std::this_thread::get_id(); }

private:
    void applyChangedControlPorts() noexcept;
    void writeNotifications() noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    // Hosts may hand over runs of any length; the processor works through them
    // in pieces of at most this many frames, in its own buffer.
    static constexpr int blockSize = 512;

    lv2_message_thread::PluginUse messageThread;
    std::unique_ptr<TarrowinAudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, controlCount> parameters {};
    std::array<std::atomic<float>*, controlCount> plainValues {};

    std::array<const float*, controlCount> controlPorts {};
    std::array<float, controlCount> lastPortValues {};
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    LV2_Atom_Sequence* notifyPort = nullptr;

    // The inputs are copied in here before any output is written: a host may
    // connect any input and any output to the same buffer.
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    std::atomic<PortSet> changedByHost { 0 };
    std::atomic<std::thread::id> publishingThread {};

    // Set when the state changed in a way the host cannot know of ("Random
    // Allpass"); run() tells the host through the notification port.
    std::atomic<bool> stateChangedUntold { false };

    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;
    LV2_URID sequenceType = 0;
    LV2_URID objectType = 0;
    LV2_URID stateChangedType = 0;

    JUCE_DECLARE_NON_COPYABLE (TarrowinLv2Plugin)
};
