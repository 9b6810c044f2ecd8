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

    // The LV2 plugin stores its state as one chunk property, "...#state"; the
    // framework's host saves it in its Turtle text as a base64 literal.
    juce::MemoryBlock fromLv2 (const juce::MemoryBlock& state)
    {
        const auto text = state.toString();
        const auto key = text.indexOf ("#state>");

        if (key < 0)
            return {};

        // A long literal is written between triple quotes, broken into lines.
        auto open = text.indexOfChar (key, '"');

        while (open >= 0 && text[open + 1] == '"')
            ++open;

        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        if (close < 0)
            return {};

        juce::MemoryOutputStream bytes;
        const auto base64 = text.substring (open + 1, close).removeCharacters (" \t\r\n");
        return juce::Base64::convertFromBase64 (bytes, base64) ? bytes.getMemoryBlock() : juce::MemoryBlock();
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
