#pragma once

// What the renderer's end-to-end tests share: running the program, a scratch
// folder, and WAV fixtures made here.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stdlib.h>
#include <vector>
#include <string_view>

#include "../TestHelpers.h"

namespace render_fixtures
{
    struct Result
    {
        int exitCode;
        juce::String output;
    };

    inline Result runRenderer (const juce::StringArray& arguments)
    {
        juce::StringArray command { TARROWIN_RENDER_PATH };
        command.addArray (arguments);

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        return { (int) process.getExitCode(), output };
    }

    class Workspace
    {
    public:
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
        juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

        // Every entry with what it is: a file's bytes (as a hash), a link's target. Hidden
        // entries (where temporaries live) count too.
        juce::StringArray snapshot() const
        {
            namespace fs = std::filesystem;
            juce::StringArray entries;

            for (const auto& entry : fs::directory_iterator (folder.getFullPathName().toStdString()))
            {
                juce::String line (entry.path().filename().string());

                if (entry.is_symlink())
                    line << " -> " << fs::read_symlink (entry.path()).string();
                else if (entry.is_directory())
                    line << "/";
                else
                {
                    juce::MemoryBlock bytes;
                    juce::File (entry.path().string()).loadFileAsData (bytes);
                    const auto hash = std::hash<std::string_view>() ({ (const char*) bytes.getData(), bytes.getSize() });
                    line << " " << juce::String::toHexString ((juce::int64) hash);
                }

                entries.add (line);
            }

            entries.sort (false);
            return entries;
        }

        ~Workspace() { folder.deleteRecursively(); }

    private:
        // Made atomically: tests run side by side in several processes, and a name
        // picked first and created after could be picked by two of them.
        juce::File folder = [] {
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("tarrowin-render-test-XXXXXX").getFullPathName().toStdString();
            if (mkdtemp (pattern.data()) == nullptr)
                throw std::runtime_error ("cannot make a folder for the test in " + pattern);
            return juce::File (pattern);
        }();
    };

    // Noise bursts with silence between, so the reverb is heard on its own too.
    inline juce::AudioBuffer<float> fixtureSignal (int channels, int length)
    {
        juce::AudioBuffer<float> signal (channels, length);
        juce::Random random (99);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                signal.setSample (ch, i, (i / 4000) % 3 == 0 ? random.nextFloat() - 0.5f : 0.0f);

        return signal;
    }

    inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.release(), sampleRate, (unsigned int) signal.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    inline juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> signal ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&signal, 0, (int) reader->lengthInSamples, 0, true, true);

        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        return signal;
    }

    inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    // A state away from the defaults, with tables that survive being saved as text.
    inline juce::MemoryBlock makeState()
    {
        using testing_helpers::setPlain;
        TarrowinAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        setPlain (processor, "width", 1500.0f);
        setPlain (processor, "pitch", -3.0f);
        setPlain (processor, "coupling", 1.1f);
        setPlain (processor, "numStages", 64.0f);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.getStateInformation (state);
        return state;
    }

    // A command that must fail: its exit code, words its message must hold (the
    // file and the reason), and the workspace exactly as it was.
    struct RefusalCase
    {
        const char* name;
        juce::StringArray arguments;
        juce::StringArray mentions;
        int exitCode = 1;
    };

    inline void expectRefusedLeavingEverythingAsItWas (const Workspace& work, const std::vector<RefusalCase>& cases)
    {
        const auto before = work.snapshot();

        for (const auto& c : cases)
        {
            auto arguments = c.arguments;
            arguments.add ("--quiet");
            const auto result = runRenderer (arguments);

            EXPECT_EQ (result.exitCode, c.exitCode) << c.name << ": " << result.output;
            EXPECT_TRUE (result.output.startsWith ("tarrowin-render: ")) << c.name << ": " << result.output;

            for (const auto& word : c.mentions)
                EXPECT_TRUE (result.output.contains (word)) << c.name << " should mention \"" << word << "\": " << result.output;

            EXPECT_EQ (work.snapshot(), before) << c.name << " left a new or changed file behind";
        }
    }
}
