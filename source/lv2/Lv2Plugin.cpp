#include "lv2/Lv2Plugin.h"

#include "lv2/Lv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

TarrowinLv2Plugin::TarrowinLv2Plugin (double sampleRate, const LV2_URID_Map& map)
    : processor (std::make_unique<TarrowinAudioProcessor>())
{
    const auto& all = processor->getParameters();
    const auto ports = Lv2PortLayout::describeControls (*processor);
    jassert (all.size() == controlCount && ports.size() == (size_t) controlCount);

    for (size_t i = 0; i < (size_t) controlCount; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        parameters[i] = parameter;
        plainValues[i] = processor->valueTreeState.getRawParameterValue (parameter->getParameterID());
        // A port still at its published default is no change.
        lastPortValues[i] = ports[i].defaultValue;
    }

    stateKey = map.map (map.handle, Lv2Uris::stateProperty);
    chunkType = map.map (map.handle, LV2_ATOM__Chunk);

    // Prepared once, here, and not at every activate(): preparing regenerates the
    // dispersion tables, and hosts restore a session's state between
    // instantiate() and activate(), or deactivate and reactivate at will.
    constexpr int blockSizeHint = 512;
    processor->setRateAndBufferSizeDetails (sampleRate, blockSizeHint);
    processor->prepareToPlay (sampleRate, blockSizeHint);

    startTimerHz (30);
}

TarrowinLv2Plugin::~TarrowinLv2Plugin()
{
    // The timers of this instance and of its value tree fire on the message
    // thread: hold it while they go, then let the thread itself go.
    const juce::MessageManagerLock messageThreadHeld;
    stopTimer();
    processor.reset();
}

void TarrowinLv2Plugin::connectPort (uint32_t index, void* data) noexcept
{
    namespace ports = Lv2PortLayout;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (index == ports::audioInputs[ch])
            audioIn[ch] = static_cast<const float*> (data);

        if (index == ports::audioOutputs[ch])
            audioOut[ch] = static_cast<float*> (data);
    }

    if (index >= ports::firstControl && index < ports::firstControl + (uint32_t) controlCount)
        controlPorts[index - ports::firstControl] = static_cast<const float*> (data);
}

void TarrowinLv2Plugin::applyChangedControlPorts() noexcept
{
    // The message thread is writing values into the value tree: the ports are
    // read again at the next run.
    if (portsBusy.exchange (true, std::memory_order_acquire))
        return;

    uint32_t changed = 0;

    for (size_t i = 0; i < (size_t) controlCount; ++i)
    {
        if (controlPorts[i] == nullptr)
            continue;

        const float value = *controlPorts[i];

        // Compared bit for bit: an unchanged NaN is no change either.
        if (std::memcmp (&value, &lastPortValues[i], sizeof (float)) == 0)
            continue;

        lastPortValues[i] = value;

        if (std::isnan (value))
            continue;

        // The range clamps and snaps as for any other host; block processing
        // reads the plain value, the editor and the saved state the parameter's.
        auto& parameter = *parameters[i];
        parameter.setValue (parameter.convertTo0to1 (value));
        plainValues[i]->store (parameter.convertFrom0to1 (parameter.getValue()));
        changed |= 1u << i;
    }

    portsBusy.store (false, std::memory_order_release);

    if (changed != 0)
        changedByHost.fetch_or (changed);
}

void TarrowinLv2Plugin::run (uint32_t sampleCount) noexcept
{
    applyChangedControlPorts();

    if (audioIn[0] == nullptr || audioIn[1] == nullptr || audioOut[0] == nullptr || audioOut[1] == nullptr)
        return;

    // Processed in place in the output buffers, which may be the input buffers.
    for (size_t ch = 0; ch < 2; ++ch)
        if (audioOut[ch] != audioIn[ch])
            std::memmove (audioOut[ch], audioIn[ch], sampleCount * sizeof (float));

    buffer.setDataToReferTo (audioOut.data(), 2, (int) sampleCount);
    processor->processBlock (buffer, midi);
}

void TarrowinLv2Plugin::publishHostChanges()
{
    const auto changed = changedByHost.exchange (0);

    if (changed == 0)
        return;

    // The framework's value tree learns of a parameter only through its
    // listener, which ignores a value block processing already has: so the new
    // values go into the tree directly, which saved states are made of. run()
    // must not change them meanwhile, or the tree's listener would set them back.
    while (portsBusy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    for (int i = 0; i < controlCount; ++i)
    {
        if ((changed & (1u << i)) == 0)
            continue;

        auto child = processor->valueTreeState.state.getChildWithProperty ("id", parameters[(size_t) i]->getParameterID());

        if (child.isValid())
            child.setProperty ("value", plainValues[(size_t) i]->load(), nullptr);
    }

    portsBusy.store (false, std::memory_order_release);

    // The editor's attachments follow.
    publishingHostValues = true;

    for (int i = 0; i < controlCount; ++i)
        if ((changed & (1u << i)) != 0)
            parameters[(size_t) i]->sendValueChangedMessageToListeners (parameters[(size_t) i]->getValue());

    publishingHostValues = false;
}

void TarrowinLv2Plugin::timerCallback()
{
    publishHostChanges();
}

// The whole state, byte for byte as the processor writes it, as one chunk:
// the parameters and both dispersion tables travel with the host's session.
LV2_State_Status TarrowinLv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;

    {
        const juce::MessageManagerLock messageThreadHeld;
        publishHostChanges();
        processor->getStateInformation (block);
    }

    return store (handle, stateKey, block.getData(), block.getSize(), chunkType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status TarrowinLv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve (handle, stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != chunkType)
        return LV2_STATE_ERR_BAD_TYPE;

    if (size > (size_t) INT_MAX)
        return LV2_STATE_ERR_UNKNOWN;

    // The ports keep the values the host gave them; run() applies a port only
    // once the host changes it, so the restored parameters stand.
    const juce::MessageManagerLock messageThreadHeld;
    processor->setStateInformation (data, (int) size);
    return LV2_STATE_SUCCESS;
}

namespace
{
    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return *f;

        return nullptr;
    }

    TarrowinLv2Plugin& self (LV2_Handle instance) { return *static_cast<TarrowinLv2Plugin*> (instance); }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_State_Interface state {
        [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
            const LV2_Feature* const*) { return self (instance).save (store, handle); },
        [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
            const LV2_Feature* const*) { return self (instance).restore (retrieve, handle); },
    };

    static const LV2_Descriptor descriptor {
        Lv2Uris::plugin,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            const auto* map = findFeature (features, LV2_URID__map);

            if (map == nullptr || map->data == nullptr)
                return nullptr;

            return new TarrowinLv2Plugin (sampleRate, *static_cast<const LV2_URID_Map*> (map->data));
        },
        [] (LV2_Handle instance, uint32_t port, void* data) { self (instance).connectPort (port, data); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance, uint32_t sampleCount) { self (instance).run (sampleCount); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance) { delete &self (instance); },
        [] (const char* uri) -> const void* { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr; },
    };

    return index == 0 ? &descriptor : nullptr;
}
