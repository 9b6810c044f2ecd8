#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cmath>

using namespace testing_helpers;

// Every input the state fuzzer has ever found troublesome, and its seed states,
// restored the whole way: into a playing processor, then saved and restored again.
TEST (StateRegression, KeptFuzzInputsRestoreSafelyAndSoundFinite)
{
    const juce::File fuzzFolder (TARROWIN_FUZZ_DIR);

    for (const char* folder : { "regressions", "corpus/state-reader" })
    {
        const auto files = fuzzFolder.getChildFile (folder).findChildFiles (juce::File::findFiles, false);
        EXPECT_FALSE (files.isEmpty()) << "no inputs in " << folder;

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));

            TarrowinAudioProcessor unprepared;
            unprepared.setStateInformation (bytes.getData(), (int) bytes.getSize());

            TarrowinAudioProcessor processor;
            processor.prepareToPlay (48000.0, 64);
            processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;

            for (int block = 0; block < 8; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        buffer.setSample (ch, i, (float) ((i * 7 + block + ch) % 13) / 13.0f - 0.5f);

                processor.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
            }

            TarrowinAudioProcessor again;
            const auto saved = stateText (processor);
            restore (again, juce::String::fromUTF8 (saved.c_str()));
            EXPECT_EQ (stateText (again), saved);
        }
    }
}
