#include <gtest/gtest.h>

#include "TestHelpers.h"

using Set = juce::AudioChannelSet;

TEST (ProcessorShell, AnswersTheHostsQuestions)
{
    TarrowinAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tarrowin");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.currentSampleRate, 44100.0);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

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
    EXPECT_NE (first.get(), second.get());
}

TEST (ProcessorShell, BlocksBeforeTheFirstPrepareToPlayComeOutSilent)
{
    struct Case { int layoutChannels, bufferChannels, samples; };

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
        EXPECT_TRUE (c.samples == 0 || buffer.getSample (0, 0) != 0.0f);
    }
}
