/*
 * Checks what the processor tells a host before any audio runs: its name, tail, MIDI, editor,
 * programs, buses and accepted layouts. It then checks the plugin entry point and the silent
 * output before prepareToPlay. Last comes reset: one processor plays noise, reloads its own state
 * and resets, and its impulse response must then match, bit for bit, that of a freshly prepared
 * processor given the same state.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <algorithm>

using Set = juce::AudioChannelSet;

TEST (ProcessorShell, AnswersTheHostsQuestions)
{
    TarrowinAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tarrowin");
    EXPECT_GT (processor.getTailLengthSeconds(), 0.0) << "a host that sees no tail may cut the reverb off";
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // There is one program; names are asked for index 0 and for index 7, which lies past that
    // single program, and both come back empty.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");
    // This is the rate held before any call to prepareToPlay.
    EXPECT_EQ (processor.currentSampleRate, 44100.0);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// A layout is accepted only when input and output are the same set and that set is mono or stereo;
// a disabled input is refused even with a valid output.
TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case { Set in, out; bool accepted; const char* name; };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true, "stereo/stereo" },
        { Set::mono(), Set::mono(), true, "mono/mono" },
        { Set::stereo(), Set::mono(), false, "stereo in, mono out" },
        { Set::mono(), Set::stereo(), false, "mono in, stereo out" },
        { Set::disabled(), Set::stereo(), false, "no input, stereo out" },
        { Set::disabled(), Set::mono(), false, "no input, mono out" },
        { Set::create5point1(), Set::create5point1(), false, "5.1/5.1" },
        { Set::createLCR(), Set::createLCR(), false, "three channels" },
        { Set::disabled(), Set::disabled(), false, "nothing at all" },
    };

    TarrowinAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorShell, CreatesEditorsAtTheDesignedSize)
{
    TarrowinAudioProcessor processor;
    // createEditor returns an owning raw pointer; because the unique_ptr is declared after the
    // processor, it deletes the editor first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 320);
}

TEST (ProcessorShell, PluginEntryMakesANewProcessor)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());

    ASSERT_NE (dynamic_cast<TarrowinAudioProcessor*> (first.get()), nullptr);
    // Each call gives a distinct object, owned here by its own unique_ptr.
    EXPECT_NE (first.get(), second.get());
}

TEST (ProcessorShell, BlocksBeforeTheFirstPrepareToPlayComeOutSilent)
{
    struct Case { int layoutChannels, bufferChannels, samples; };

    // The cases include a buffer with fewer channels than the layout, one with more, and one with
    // zero samples.
    const Case cases[] = { { 2, 2, 512 }, { 1, 1, 64 }, { 2, 1, 64 }, { 2, 2, 0 }, { 1, 2, 4096 } };

    for (const auto& c : cases)
    {
        TarrowinAudioProcessor processor;
        ASSERT_TRUE (testing_helpers::useChannels (processor, c.layoutChannels));

        juce::AudioBuffer<float> buffer (c.bufferChannels, c.samples);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                buffer.setSample (ch, i, 0.5f);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << c.layoutChannels << " channels, sample " << i;

        // Once prepared, it plays as usual.
        processor.prepareToPlay (48000.0, 512);
        buffer.setSample (0, 0, 0.5f);
        processor.processBlock (buffer, midi);
        // The zero-sample case is excused because it has no sample 0 to read.
        EXPECT_TRUE (c.samples == 0 || buffer.getSample (0, 0) != 0.0f);
    }
}

namespace
{
    // The first samples of the impulse response, wet only, block by block.
    std::vector<float> impulseResponse (TarrowinAudioProcessor& processor)
    {
        // Forty blocks of 512 frames are appended channel by channel, so block b's left channel
        // fills indices 1024b to 1024b + 511 and its right channel the 512 after that, 40960
        // samples in all.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> response;

        for (int block = 0; block < 40; ++block)
        {
            // processBlock works in place, so clearing each block leaves the unit impulse in block
            // 0 as the only input.
            buffer.clear();

            if (block == 0)
                buffer.setSample (0, 0, 1.0f);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                response.insert (response.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 512);
        }

        return response;
    }
}

TEST (ProcessorShell, ResetForgetsTheTailButKeepsTablesAndParameters)
{
    // Reset is what a host calls to silence the old tail between runs; it must
    // leave the processor exactly as a freshly prepared one holding the same
    // state, oscillator phase included.
    TarrowinAudioProcessor played;
    played.prepareToPlay (48000.0, 512);
    testing_helpers::setPlain (played, "muteDry", 1.0f);
    testing_helpers::setPlain (played, "lfoDepth", 40.0f);
    testing_helpers::setPlain (played, "resonance", 1.1f);

    juce::AudioBuffer<float> noise (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 30; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                noise.setSample (ch, i, (float) ((i * 7 + block + ch) % 13) / 13.0f - 0.5f);

        played.processBlock (noise, midi);
    }

    // Both hold the parameters as read back from the state, so only history can differ.
    const auto stateBefore = testing_helpers::stateBytes (played);
    played.setStateInformation (stateBefore.data(), (int) stateBefore.size());
    played.reset();
    EXPECT_EQ (testing_helpers::stateBytes (played), stateBefore) << "tables and parameters stay";

    TarrowinAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);
    // The fresh processor follows the same order of prepare and then load, without the history or
    // the reset.
    fresh.setStateInformation (stateBefore.data(), (int) stateBefore.size());

    const auto after = impulseResponse (played), expected = impulseResponse (fresh);
    // Both vectors come from the same function and so have equal length, which std::mismatch with
    // three iterators relies on; it compares with ==, so +0 and -0 count as equal.
    const auto differ = std::mismatch (after.begin(), after.end(), expected.begin());
    // The streamed message is built only when the check fails, that is when differ.first is not
    // the end, so the dereferences in it stay in range.
    EXPECT_TRUE (differ.first == after.end()) << "the old tail is still there at sample " << differ.first - after.begin()
                                              << ": " << *differ.first << " instead of " << *differ.second;
}
