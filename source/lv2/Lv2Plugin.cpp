#include "lv2/Lv2Plugin.h"

#include "lv2/Lv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

TarrowinLv2Plugin::TarrowinLv2Plugin (double sampleRate, const LV2_URID_Map& map)
    : processor (std::make_unique<TarrowinAudioProcessor>())
{
    const auto& all = processor->getParameters();
    const auto ports = Lv2PortLayout::describeControls();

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
    sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
    objectType = map.map (map.handle, LV2_ATOM__Object);
    stateChangedType = map.map (map.handle, Lv2Uris::stateChanged);

    // Prepared once, here, and not at every activate(): LV2 fixes the rate at
    // instantiate, and hosts restore a session's state between instantiate()
    // and activate(), or deactivate and reactivate at will; activate() only
    // forgets the tail.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    processor->addListener (this);
}

TarrowinLv2Plugin::~TarrowinLv2Plugin()
{
    processor->removeListener (this);

    // The value tree's timer fires on the message thread, which may be the
    // host's UI thread, busy or waiting for this very call: the processor goes
    // there to be deleted rather than this thread waiting for it.
    lv2_message_thread::deleteOnMessageThread (std::move (processor));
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

    if (index == ports::notifyOutput)
        notifyPort = static_cast<LV2_Atom_Sequence*> (data);
}

// LV2 asks activate() to reset the plugin's history: what runs next must not
// hear what ran before deactivate(). Tables and parameters stay.
void TarrowinLv2Plugin::activate() noexcept
{
    processor->reset();
}

void TarrowinLv2Plugin::applyChangedControlPorts() noexcept
{
    PortSet changed = 0;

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
        // and saved states read the plain value, the editor the parameter's.
        auto& parameter = *parameters[i];
        parameter.setValue (parameter.convertTo0to1 (value));
        plainValues[i]->store (parameter.convertFrom0to1 (parameter.getValue()));
        changed |= PortSet { 1 } << i;
    }

    if (changed != 0)
        changedByHost.fetch_or (changed);
}

void TarrowinLv2Plugin::run (uint32_t sampleCount) noexcept
{
    applyChangedControlPorts();
    writeNotifications();

    if (audioIn[0] == nullptr || audioIn[1] == nullptr || audioOut[0] == nullptr || audioOut[1] == nullptr)
        return;

    // Piece by piece, both inputs of a piece are read before either output of
    // it is written, so in-place and crossed buffers (audio_in_2 shared with
    // audio_out_1) give what separate buffers give.
    for (uint32_t done = 0; done < sampleCount;)
    {
        const int length = (int) std::min ((uint32_t) blockSize, sampleCount - done);

        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (buffer.getWritePointer (ch), audioIn[(size_t) ch] + done, (size_t) length * sizeof (float));

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, length);
        processor->processBlock (piece, midi);

        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (audioOut[(size_t) ch] + done, buffer.getReadPointer (ch), (size_t) length * sizeof (float));

        done += (uint32_t) length;
    }
}

// The notice is an object of type state:StateChanged at the first frame. The
// host sets the port's size to the space it offers; an empty sequence is
// written when there is nothing to say, and a notice that finds no room waits
// for the next run.
void TarrowinLv2Plugin::writeNotifications() noexcept
{
    if (notifyPort == nullptr)
        return;

    const uint32_t offered = notifyPort->atom.size;
    notifyPort->atom.type = sequenceType;
    notifyPort->atom.size = sizeof (LV2_Atom_Sequence_Body);
    notifyPort->body.unit = 0;
    notifyPort->body.pad = 0;

    constexpr uint32_t noticeSize = sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object_Body);

    // Read as the whole buffer, header included: the smaller of the two readings.
    if (offered < sizeof (LV2_Atom_Sequence) + noticeSize || ! stateChangedUntold.exchange (false))
        return;

    auto* event = reinterpret_cast<LV2_Atom_Event*> (notifyPort + 1);
    event->time.frames = 0;
    event->body.size = sizeof (LV2_Atom_Object_Body);
    event->body.type = objectType;

    auto* object = reinterpret_cast<LV2_Atom_Object_Body*> (event + 1);
    object->id = 0;
    object->otype = stateChangedType;

    notifyPort->atom.size += noticeSize;
}

// From the processor, which reports a change of its state only when "Random
// Allpass" draws new tables; restoring a state reports none, so the host's own
// restore is never echoed back to it. Only an atomic flag: the call comes on
// whichever thread drew the tables.
void TarrowinLv2Plugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        stateChangedUntold.store (true);
}

void TarrowinLv2Plugin::publishHostChanges()
{
    const auto changed = changedByHost.exchange (0);

    if (changed == 0)
        return;

    // The editor's attachments follow. The value tree's own listener ignores
    // these: it sees a value block processing already has.
    publishingThread = std::this_thread::get_id();

    for (int i = 0; i < controlCount; ++i)
        if ((changed & (PortSet { 1 } << i)) != 0)
            parameters[(size_t) i]->sendValueChangedMessageToListeners (parameters[(size_t) i]->getValue());

    publishingThread = std::thread::id();
}

// The whole state, byte for byte as the processor writes it, as one chunk:
// the parameters (the host's port values included) and both dispersion tables
// travel with the host's session.
LV2_State_Status TarrowinLv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);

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
        [] (LV2_Handle instance) { self (instance).activate(); },
        [] (LV2_Handle instance, uint32_t sampleCount) { self (instance).run (sampleCount); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance) { delete &self (instance); },
        [] (const char* uri) -> const void* { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr; },
    };

    return index == 0 ? &descriptor : nullptr;
}
