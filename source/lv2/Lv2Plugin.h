#pragma once

#include "lv2/Lv2MessageThread.h"
#include "lv2/Lv2PortLayout.h"
#include "processor/TarrowinAudioProcessor.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

// One instance of the LV2 plugin: the processor behind LV2's ports and state.
//
// The host owns the control ports. run() takes a port's value into its parameter
// only when the host changed it since the last run, so a state restored by the
// host is not overwritten by port values the host has not touched since. It does
// so without allocating, locking or calling the system: it sets the parameter's
// own value and the plain value that block processing reads, and leaves telling
// the editor and the value tree to the message thread, where the framework's
// listeners (which lock and post messages) may run.
class TarrowinLv2Plugin : private juce::Timer
{
public:
    static constexpr int controlCount = Lv2PortLayout::controlCount;

    TarrowinLv2Plugin (double sampleRate, const LV2_URID_Map& map);
    ~TarrowinLv2Plugin() override;

    void connectPort (uint32_t index, void* data) noexcept;
    void run (uint32_t sampleCount) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    TarrowinAudioProcessor& getProcessor() noexcept { return *processor; }

    // The plain value block processing uses for the parameter at this index.
    float plainValue (int parameterIndex) const noexcept { return plainValues[(size_t) parameterIndex]->load(); }

    // True while parameters are being told of values the host set through the
    // ports: those need not be written back to the host.
    bool isPublishingHostValues() const noexcept { return publishingHostValues.load(); }

private:
    void timerCallback() override;
    void applyChangedControlPorts() noexcept;
    void publishHostChanges();

    lv2_message_thread::PluginUse messageThread;
    std::unique_ptr<TarrowinAudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, controlCount> parameters {};
    std::array<std::atomic<float>*, controlCount> plainValues {};

    std::array<const float*, controlCount> controlPorts {};
    std::array<float, controlCount> lastPortValues {};
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    // Held by run() while it applies port values, and by the message thread
    // while it writes them into the value tree; run() never waits for it.
    std::atomic<bool> portsBusy { false };
    std::atomic<uint32_t> changedByHost { 0 };
    std::atomic<bool> publishingHostValues { false };

    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;

    JUCE_DECLARE_NON_COPYABLE (TarrowinLv2Plugin)
};
