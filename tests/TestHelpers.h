/*
 * Helpers that drive a processor the way a host does: look parameters up by id, set and read their
 * values, pick mono or stereo buses, and save or restore state as raw bytes, as the XML inside
 * them, or as hand-written XML wrapped in the layout stateText strips.
 */
#pragma once

#include "processor/TarrowinAudioProcessor.h"

#include <string>
#include <vector>

namespace testing_helpers
{
    // Looks the parameter up by its string id; the assertion stops a debug run on an id the
    // processor lacks.
    inline juce::RangedAudioParameter& parameter (TarrowinAudioProcessor& processor, const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // Sets a parameter the way a host does: through its normalised value.
    inline void setPlain (TarrowinAudioProcessor& processor, const char* id, float value)
    {
        auto& p = parameter (processor, id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Both main buses to the same channel set (mono or stereo); true when accepted.
    inline bool useChannels (TarrowinAudioProcessor& processor, int channels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }

    inline float plain (TarrowinAudioProcessor& processor, const char* id)
    {
        // The raw value is in the parameter's own range, not normalised, so it compares directly
        // with what setPlain was given.
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    inline std::vector<char> stateBytes (TarrowinAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* data = static_cast<const char*> (block.getData());
        return { data, data + block.getSize() };
    }

    // The XML text inside a state block.
    inline std::string stateText (TarrowinAudioProcessor& processor)
    {
        const auto bytes = stateBytes (processor);
        // Drops the eight bytes before the text and the final zero byte, the layout wrapState
        // writes: a 20-byte text comes from a 29-byte block.
        return { bytes.begin() + 8, bytes.end() - 1 };
    }

    // Wraps XML text the way the framework does, for hand-made states.
    inline juce::MemoryBlock wrapState (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) xmlText.getNumBytesAsUTF8());
            out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
            // The closing zero byte is in the block but not in the length written before the text.
            out.writeByte (0);
        }
        return block;
    }

    inline void restore (TarrowinAudioProcessor& processor, const juce::String& xmlText)
    {
        const auto block = wrapState (xmlText);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    inline juce::String repeated (const juce::String& token, int count)
    {
        juce::StringArray tokens;

        for (int i = 0; i < count; ++i)
            tokens.add (token);

        // Tokens are joined by single spaces; ("x", 3) gives "x x x", and a count of zero or less
        // gives an empty string.
        return tokens.joinIntoString (" ");
    }
}
