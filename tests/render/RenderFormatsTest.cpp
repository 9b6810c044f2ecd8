// The formats tarrowin-render reads and writes through libsndfile: every
// container at awkward rates, in mono and stereo, the sample formats, dither,
// and the inputs it must read exactly as the framework's own reader did.

#include "SoundFileFixtures.h"

#include "InputFile.h"

#include <chrono>
#include <thread>

using namespace render_fixtures;

namespace
{
    struct FormatCase
    {
        const char* extension;
        double rate;
        int channels;
        const char* bits;   // "" for the format's own choice
        int majorFormat;
        int subtype;        // 0: not checked (lossy codecs)
    };

    bool isLossy (const FormatCase& c) { return c.subtype == 0; }
}

TEST (RenderFormats, EveryFormatIsWrittenAsAskedAndReadsBack)
{
    const FormatCase cases[] = {
        { "wav", 12345.0, 2, "", SF_FORMAT_WAV, SF_FORMAT_FLOAT },
        { "wav", 8000.0, 1, "16", SF_FORMAT_WAV, SF_FORMAT_PCM_16 },
        { "wav", 384000.0, 2, "24", SF_FORMAT_WAV, SF_FORMAT_PCM_24 },
        { "aiff", 44100.0, 1, "", SF_FORMAT_AIFF, SF_FORMAT_FLOAT },
        { "aif", 22050.0, 2, "16", SF_FORMAT_AIFF, SF_FORMAT_PCM_16 },
        { "flac", 96000.0, 2, "", SF_FORMAT_FLAC, SF_FORMAT_PCM_24 },
        { "flac", 12345.0, 1, "16", SF_FORMAT_FLAC, SF_FORMAT_PCM_16 },
        { "caf", 8000.0, 2, "24", SF_FORMAT_CAF, SF_FORMAT_PCM_24 },
        { "w64", 48000.0, 1, "", SF_FORMAT_W64, SF_FORMAT_FLOAT },
        { "rf64", 44100.0, 2, "32f", SF_FORMAT_RF64, SF_FORMAT_FLOAT },
        { "ogg", 12345.0, 2, "", SF_FORMAT_OGG, 0 },
        { "ogg", 200000.0, 1, "", SF_FORMAT_OGG, 0 },
        { "opus", 48000.0, 2, "", SF_FORMAT_OGG, 0 },
        { "opus", 8000.0, 1, "", SF_FORMAT_OGG, 0 },
        { "mp3", 44100.0, 2, "", SF_FORMAT_MPEG, 0 },
        { "mp3", 8000.0, 1, "", SF_FORMAT_MPEG, 0 },
    };

    Workspace work;
    constexpr int length = 6000;

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.extension) + " " + juce::String (c.rate) + " Hz, " + juce::String (c.channels)
                         + " channels, bits \"" + c.bits + "\"";
        const auto input = fixtureSignal (c.channels, length);
        writeWav (work.file ("in.wav"), input, c.rate);

        juce::StringArray arguments { work.path ("in.wav"), work.path (juce::String ("out.") + c.extension), "--tail", "0", "--quiet" };

        if (*c.bits != 0)
            arguments.addArray ({ "--bits", c.bits });

        const auto there = runRenderer (arguments);
        ASSERT_EQ (there.exitCode, 0) << label << ": " << there.output;
        EXPECT_EQ (there.output, "") << label;

        const auto written = decode (work.file (juce::String ("out.") + c.extension));
        ASSERT_TRUE (written.opened) << label;
        // A WAV is written with the extensible header, which leaves it room to grow into RF64.
        const auto major = written.info.format & SF_FORMAT_TYPEMASK;
        EXPECT_EQ (major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : major, c.majorFormat) << label;
        EXPECT_EQ (written.info.samplerate, (int) c.rate) << label;
        EXPECT_EQ (written.info.channels, c.channels) << label;

        if (isLossy (c))
        {
            EXPECT_NEAR (written.signal.getNumSamples(), length, 4096) << label << ": a codec may pad its last packet";
        }
        else
        {
            EXPECT_EQ (written.info.format & SF_FORMAT_SUBMASK, c.subtype) << label;
            EXPECT_EQ (written.signal.getNumSamples(), length) << label;
        }

        EXPECT_GT (written.signal.getRMSLevel (0, 0, written.signal.getNumSamples()), 1.0e-3f) << label;

        // And the written file is an input the renderer takes.
        const auto back = runRenderer ({ work.path (juce::String ("out.") + c.extension), work.path ("back.wav"), "--tail", "0", "--quiet" });
        ASSERT_EQ (back.exitCode, 0) << label << ": " << back.output;
        EXPECT_EQ (decode (work.file ("back.wav")).signal.getNumSamples(), written.signal.getNumSamples()) << label;
    }
}

TEST (RenderFormats, AFormatThatCannotTakeTheRateOrSampleFormatIsRefusedBeforeAnythingIsWritten)
{
    Workspace work;
    writeWav (work.file ("cd.wav"), fixtureSignal (2, 2000), 44100.0);
    writeWav (work.file ("odd.wav"), fixtureSignal (1, 2000), 12345.0);
    writeWav (work.file ("high.wav"), fixtureSignal (2, 2000), 384000.0);
    writeWav (work.file ("above-vorbis.wav"), fixtureSignal (2, 2000), 200001.0);
    const auto cd = work.path ("cd.wav"), odd = work.path ("odd.wav");

    expectRefusedLeavingEverythingAsItWas (work, {
        { "Opus at 44.1 kHz", { cd, work.path ("out.opus") }, { "out.opus", "Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 Hz, not 44,100 Hz",
                                                              "(WAV, AIFF, FLAC, CAF, W64 and RF64 take any rate from 8,000 to 384,000 Hz)" } },
        { "MP3 at 12,345 Hz", { odd, work.path ("out.mp3") }, { "out.mp3", "not 12,345 Hz" } },
        { "Vorbis at 384 kHz", { work.path ("high.wav"), work.path ("out.ogg") }, { "out.ogg", "Ogg Vorbis takes 8,000 to 200,000 Hz, not 384,000 Hz" } },
        { "Vorbis one above its highest rate", { work.path ("above-vorbis.wav"), work.path ("out.ogg") },
                                               { "out.ogg", "Ogg Vorbis takes 8,000 to 200,000 Hz, not 200,001 Hz" } },
        { "FLAC as float", { cd, work.path ("out.flac"), "--bits", "32f" }, { "out.flac", "FLAC stores 16 or 24 bits" } },
        { "bits for a lossy format", { cd, work.path ("out.ogg"), "--bits", "16" }, { "out.ogg", "--bits does not apply to Ogg Vorbis" } },
        { "bits that do not exist", { cd, work.path ("out.wav"), "--bits", "20" }, { "--bits takes 16, 24 or 32f" }, 2 },
        { "unknown extension", { cd, work.path ("out.mp4") }, { "out.mp4", "unknown audio file extension", ".opus" } },
    });
}

TEST (RenderFormats, EveryFormatRenderedASecondLaterIsTheSameFile)
{
    // What would differ: the time stamp libsndfile puts in the PEAK chunk of a
    // float RF64 (which every .wav starts as), and the random serial number it
    // gives every Ogg stream (.ogg, .oga, .opus).
    Workspace work;
    writeState (work, "state.bin");
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);

    const char* extensions[] = { "wav", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus", "mp3", "caf", "w64", "rf64" };

    for (const juce::String take : { "1", "2" })
    {
        for (const juce::String extension : extensions)
        {
            const auto result = runRenderer ({ work.path ("in.wav"), work.path (take + "." + extension), "--state",
                                               work.path ("state.bin"), "--tail", "0.1", "--quiet" });
            ASSERT_EQ (result.exitCode, 0) << extension << ": " << result.output;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (take == "1" ? 1100 : 0));
    }

    for (const juce::String extension : extensions)
    {
        juce::MemoryBlock first, second;
        ASSERT_TRUE (work.file ("1." + extension).loadFileAsData (first));
        ASSERT_TRUE (work.file ("2." + extension).loadFileAsData (second));
        EXPECT_TRUE (first == second) << extension << ": two renders of one state differ";
    }
}

TEST (RenderFormats, IntegerOutputIsDitheredTheSameWayEveryRunUnlessAskedNotTo)
{
    Workspace work;
    writeState (work, "state.bin");
    writeWav (work.file ("in.wav"), fixtureSignal (2, 20000), 48000.0);

    const auto render = [&] (const juce::String& out, juce::StringArray extra)
    {
        juce::StringArray arguments { work.path ("in.wav"), work.path (out), "--state", work.path ("state.bin"), "--tail", "0.2", "--quiet" };
        arguments.addArray (extra);
        const auto result = runRenderer (arguments);
        EXPECT_EQ (result.exitCode, 0) << out << ": " << result.output;
        return result;
    };

    render ("float.wav", {});

    for (const int bits : { 16, 24 })
    {
        const auto b = juce::String (bits);
        render ("d1-" + b + ".wav", { "--bits", b });
        render ("d2-" + b + ".wav", { "--bits", b });
        render ("plain-" + b + ".wav", { "--bits", b, "--no-dither" });

        juce::MemoryBlock first, second;
        work.file ("d1-" + b + ".wav").loadFileAsData (first);
        work.file ("d2-" + b + ".wav").loadFileAsData (second);
        EXPECT_TRUE (first == second) << bits << " bits: the dither noise must repeat from run to run";

        const auto exact = decode (work.file ("float.wav")).signal;
        const auto dithered = decode (work.file ("d1-" + b + ".wav")).signal;
        const auto rounded = decode (work.file ("plain-" + b + ".wav")).signal;
        ASSERT_EQ (dithered.getNumSamples(), exact.getNumSamples());
        ASSERT_EQ (rounded.getNumSamples(), exact.getNumSamples());

        const double scale = std::ldexp (1.0, bits - 1);
        double sum = 0.0, largest = 0.0;
        int differentFromRounding = 0, count = 0;

        for (int ch = 0; ch < exact.getNumChannels(); ++ch)
        {
            for (int i = 0; i < exact.getNumSamples(); ++i)
            {
                const double x = juce::jlimit (-1.0, 1.0 - 1.0 / scale, (double) exact.getSample (ch, i));
                const double nearest = std::floor (x * scale + 0.5);
                EXPECT_EQ ((double) rounded.getSample (ch, i) * scale, nearest) << bits << " bits, no dither, sample " << i;

                const double error = (double) dithered.getSample (ch, i) * scale - x * scale;
                sum += error;
                largest = std::max (largest, std::abs (error));
                differentFromRounding += (double) dithered.getSample (ch, i) * scale != nearest;
                ++count;
            }
        }

        EXPECT_LT (largest, 1.5) << bits << " bits: TPDF dither moves a sample less than one and a half steps";
        EXPECT_LT (std::abs (sum / count), 0.02) << bits << " bits: the dither adds no offset";
        EXPECT_GT (differentFromRounding, count / 5) << bits << " bits: the dither is there";
    }
}

TEST (RenderFormats, IntegerFilesReadAsTheFrameworkReadThem)
{
    // 16- and 24-bit samples scale to floats by 2^-15 and 2^-23 as before the
    // change of library, so a render of an integer file keeps its bits.
    Workspace work;
    auto signal = fixtureSignal (2, 5000);
    signal.setSample (0, 0, 1.0f);   // full scale clips to the largest step
    signal.setSample (1, 0, -1.0f);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    for (auto* format : std::initializer_list<juce::AudioFormat*> { &wav, &aiff })
    {
        for (const int bits : { 16, 24 })
        {
            const auto label = format->getFormatName() + " " + juce::String (bits) + " bits";
            const auto file = work.file ("in" + juce::String (bits) + format->getFileExtensions()[0]);
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    format->createWriterFor (file.createOutputStream().release(), 44100.0, 2, bits, {}, 0));
                ASSERT_NE (writer, nullptr) << label;
                writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
            }

            std::unique_ptr<juce::AudioFormatReader> framework (format->createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (framework, nullptr) << label;
            juce::AudioBuffer<float> expected (2, (int) framework->lengthInSamples);
            framework->read (&expected, 0, expected.getNumSamples(), 0, true, true);

            juce::String error, warning;
            auto ours = openInputFile (file, error, warning);
            ASSERT_TRUE (ours.has_value()) << label << ": " << error;
            juce::AudioBuffer<float> read (2, expected.getNumSamples() + 10);
            read.clear();
            EXPECT_EQ (ours->read (read), expected.getNumSamples()) << label;
            read.setSize (2, expected.getNumSamples(), true);

            EXPECT_TRUE (identical (read, expected)) << label;
        }
    }
}

TEST (RenderFormats, AValidFileOfEveryFormatRendersWhole)
{
    // The fuzzer's seeds: WAV (PCM, float, extensible, u-law, IMA ADPCM), RF64, W64,
    // AIFF, AIFC, CAF (PCM, ALAC), FLAC, Ogg Vorbis, Opus and MP3, mono and stereo.
    const auto seeds = juce::File (TARROWIN_FUZZ_DIR).getChildFile ("corpus/render-input").findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (seeds.size(), 20);

    for (const auto& seed : seeds)
    {
        Workspace work;
        const auto input = decode (seed);
        ASSERT_TRUE (input.opened) << seed.getFileName();

        const auto result = runRenderer ({ seed.getFullPathName(), work.path ("out.wav"), "--tail", "0", "--quiet" });
        ASSERT_EQ (result.exitCode, 0) << seed.getFileName() << ": " << result.output;
        EXPECT_EQ (result.output, "") << seed.getFileName();

        const auto out = decode (work.file ("out.wav"));
        EXPECT_EQ (out.info.samplerate, input.info.samplerate) << seed.getFileName();
        EXPECT_EQ (out.info.channels, input.info.channels) << seed.getFileName();
        EXPECT_EQ (out.signal.getNumSamples(), input.signal.getNumSamples()) << seed.getFileName();
    }
}
