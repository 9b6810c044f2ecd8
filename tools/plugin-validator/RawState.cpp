#include "RawState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    juce::MemoryBlock fromJuceBase64 (const juce::String& text)
    {
        juce::MemoryBlock block;
        return block.fromBase64Encoding (text.trim()) ? block : juce::MemoryBlock();
    }

    // The framework's VST3 host keeps the component's own bytes, base64-encoded,
    // in an "IComponent" element.
    juce::MemoryBlock fromVst3 (const juce::MemoryBlock& state)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return {};

        if (auto* component = xml->getChildByName ("IComponent"))
            return fromJuceBase64 (component->getAllSubText());

        return {};
    }

    // The framework's LV2 plugin stores its state as one string property whose key
    // ends in "StateString"; the host saves it as Turtle text.
    juce::MemoryBlock fromLv2 (const juce::MemoryBlock& state)
    {
        const auto text = state.toString();
        const auto key = text.indexOf ("StateString");

        if (key < 0)
            return {};

        const auto open = text.indexOfChar (key, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        if (close < 0)
            return {};

        return fromJuceBase64 (text.substring (open + 1, close));
    }
}

juce::MemoryBlock extractRawState (const juce::MemoryBlock& formatState, PluginFormat format)
{
    auto raw = format == PluginFormat::vst3 ? fromVst3 (formatState) : fromLv2 (formatState);

    // The framework's VST3 wrapper appends data of its own (the bypass state) after
    // the block; the block's length field says where ours ends.
    if (raw.getSize() > 8)
    {
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (raw.getData(), 4));

        if (textLength + 9 < raw.getSize())
            raw.setSize (textLength + 9);
    }

    return raw;
}
