// End-to-end tests of the tarrowin-render program, on fixtures made here.

#include "RenderFixtures.h"
#include <cstdlib>

using namespace render_fixtures;
using testing_helpers::useChannels;

namespace
{
    // What the plugin itself does with the same state and input.
    juce::AudioBuffer<float> renderInProcess (const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input,
                                              double sampleRate, int tailSamples)
    {
        // Sets the channel count, prepares at 512 samples, loads the state, then runs the input
        // and its silent tail through processBlock in place, in blocks of at most the 512 samples
        // it was prepared for.
        TarrowinAudioProcessor processor;
        useChannels (processor, input.getNumChannels());
        processor.prepareToPlay (sampleRate, 512);
        processor.setStateInformation (state.getData(), (int) state.getSize());

        // The buffer holds the input followed by tailSamples of silence; for 30000 input samples
        // at 48 kHz with a 0.5 s tail that is 30000 + 24000 = 54000 samples.
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples() + tailSamples);
        output.clear();

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

        // One empty MIDI buffer serves every block.
        juce::MidiBuffer midi;

        // The last block may be short: 54000 samples make 105 full blocks of 512 (53760) and one
        // of 240.
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            const int n = std::min (512, output.getNumSamples() - start);
            // This block refers to output's own channel data from start onwards, so processBlock
            // writes its result straight into output and nothing needs copying back.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }

        return output;
    }
}

// Runs the renderer and the in-process plugin on the same state and input, once in stereo at 48
// kHz and once in mono at 44.1 kHz, and requires identical samples, rate and channel count.
TEST (Render, MatchesThePluginGivenTheSameStateInMonoAndStereo)
{
    Workspace work;
    const auto state = makeState();
    work.file ("state.bin").replaceWithData (state.getData(), state.getSize());

    for (const auto& [channels, rate] : { std::pair<int, double> { 2, 48000.0 }, { 1, 44100.0 } })
    {
        const auto input = fixtureSignal (channels, 30000);
        writeWav (work.file ("in.wav"), input, rate);

        const auto result = runRenderer ({ work.path ("in.wav"), work.path ("out.wav"), "--state", work.path ("state.bin"),
                                           "--tail", "0.5", "--quiet" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double outputRate = 0.0;
        const auto rendered = readWav (work.file ("out.wav"), &outputRate);
        // The tail is rounded up with ceil, giving 24000 samples at 48 kHz and 22050 at 44.1 kHz;
        // the identical comparison fails if the renderer's tail differs by even one sample.
        const auto expected = renderInProcess (state, input, rate, (int) std::ceil (0.5 * rate));

        EXPECT_EQ (outputRate, rate);
        EXPECT_EQ (rendered.getNumChannels(), channels);
        EXPECT_TRUE (identical (rendered, expected)) << channels << " channels at " << rate;
    }
}

// The first run saves its state, the second loads it, and the third gets the same parameter but no
// state; a and b must match sample for sample while c must differ.
TEST (Render, SavedStateRepeatsARenderExactly)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 20000), 48000.0);

    const auto first = runRenderer ({ work.path ("in.wav"), work.path ("a.wav"), "--save-state", work.path ("s.bin"),
                                      "--param", "numStages=200", "--quiet" });
    const auto again = runRenderer ({ work.path ("in.wav"), work.path ("b.wav"), "--state", work.path ("s.bin"), "--quiet" });
    const auto fresh = runRenderer ({ work.path ("in.wav"), work.path ("c.wav"), "--param", "numStages=200", "--quiet" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (again.exitCode, 0) << again.output;
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;

    EXPECT_TRUE (identical (readWav (work.file ("a.wav")), readWav (work.file ("b.wav"))));
    EXPECT_FALSE (identical (readWav (work.file ("a.wav")), readWav (work.file ("c.wav"))))
        << "without a state each render draws new dispersion tables";
}

// Saves a state from one render, renders again from that state with another maths library
// preloaded, and compares the two output files byte for byte.
TEST (Render, SavedStateGivesTheSameBytesWhateverTheCLibrarysMathsReturn)
{
    // Every setting that moves the pitch ratio, the sweep and the saturators.
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 96000), 48000.0);
    const auto saved = runRenderer ({ work.path ("in.wav"), work.path ("ours.wav"), "--save-state", work.path ("s.bin"),
                                      "--param", "pitch=-7.3", "--param", "lfoDepth=40", "--param", "resonance=1.1",
                                      "--param", "numStages=100", "--quiet" });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    ::setenv ("LD_PRELOAD", TARROWIN_OTHER_MATHS_PATH, 1);
    ::setenv ("TARROWIN_PRELOAD_MARK", work.path ("preloaded").toRawUTF8(), 1);
    // LD_PRELOAD and the marker path are set in this process's environment so the renderer's child
    // process inherits them, and they are removed straight after so later tests run with the usual
    // library.
    const auto other = runRenderer ({ work.path ("in.wav"), work.path ("other.wav"), "--state", work.path ("s.bin"), "--quiet" });
    ::unsetenv ("LD_PRELOAD");
    ::unsetenv ("TARROWIN_PRELOAD_MARK");
    ASSERT_EQ (other.exitCode, 0) << other.output;
    // The marker file shows the preloaded library really ran; without this check, a preload that
    // never loaded would let the byte comparison below pass trivially.
    ASSERT_TRUE (work.file ("preloaded").existsAsFile()) << "the other maths library was not loaded";

    // Raw file bytes are compared, not decoded samples, so the headers must match as well as every
    // sample.
    juce::MemoryBlock ours, theirs;
    ASSERT_TRUE (work.file ("ours.wav").loadFileAsData (ours));
    ASSERT_TRUE (work.file ("other.wav").loadFileAsData (theirs));
    EXPECT_TRUE (ours == theirs) << "the render depends on the C library's tanhf, sinf or powf";
}

// Each case gives a name, the arguments, text the message must contain, and the exit code: 1 for
// bad files and values, 2 for a malformed command line.
TEST (Render, ErrorsNameTheFileAndTheReasonAndLeaveNothingBehind)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);
    writeWav (work.file ("surround.wav"), fixtureSignal (3, 2000), 48000.0);
    work.file ("notes.txt").replaceWithText ("not audio at all");
    work.file ("foreign-state.bin").replaceWithText ("<Preset><Gain value=\"1\"/></Preset>");

    expectRefusedLeavingEverythingAsItWas (work, {
        { "missing input", { work.path ("nope.wav"), work.path ("out.wav") }, { "nope.wav", "no such file" }, 1 },
        { "not audio", { work.path ("notes.txt"), work.path ("out.wav") }, { "notes.txt", "not an audio file" }, 1 },
        { "too many channels", { work.path ("surround.wav"), work.path ("out.wav") }, { "surround.wav", "3 channels" }, 1 },
        { "unknown output type", { work.path ("in.wav"), work.path ("out.xyz") }, { "out.xyz", "unknown audio file extension" }, 1 },
        { "output is the input", { work.path ("in.wav"), work.path ("./in.wav") }, { "in.wav", "same file as IN" }, 1 },
        { "output folder missing", { work.path ("in.wav"), work.path ("no/such/folder/out.wav") }, { "out.wav", "folder does not exist" }, 1 },
        { "state not ours", { work.path ("in.wav"), work.path ("out.wav"), "--state", work.path ("foreign-state.bin") },
          { "foreign-state.bin", "not a Tarrowin state" }, 1 },
        { "state missing", { work.path ("in.wav"), work.path ("out.wav"), "--state", work.path ("gone.bin") }, { "gone.bin", "no such file" }, 1 },
        { "unknown parameter", { work.path ("in.wav"), work.path ("out.wav"), "--param", "loudness=3" }, { "loudness", "unknown parameter" }, 1 },
        { "value out of range", { work.path ("in.wav"), work.path ("out.wav"), "--param", "resonance=1.5" }, { "resonance", "0 to 1.2001" }, 1 },
        { "not a number", { work.path ("in.wav"), work.path ("out.wav"), "--param", "width=big" }, { "width", "0.001 to 50000" }, 1 },
        { "no output named", { work.path ("in.wav") }, { "expected IN and OUT" }, 2 },
        { "unknown option", { "--louder", work.path ("in.wav"), work.path ("out.wav") }, { "unknown option --louder" }, 2 },
    });
}

// Only when both the audio output and the --save-state file already exist is the render skipped
// and both left untouched; if either is missing, both are written.
TEST (Render, SkipExistingRendersNothingOnlyWhenEveryOutputIsThere)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);

    struct Case
    {
        const char* name;
        juce::StringArray existing;
        bool skipped;
    };

    const Case cases[] = {
        { "every output exists", { "out.wav", "out.state" }, true },
        { "the --save-state file is missing", { "out.wav" }, false },
        { "OUT is missing", { "out.state" }, false },
        { "nothing exists", {}, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts with neither output present, then puts the text "earlier" in the files
        // it lists.
        for (const auto& name : { "out.wav", "out.state" })
            work.file (name).deleteFile();

        for (const auto& name : c.existing)
            work.file (name).replaceWithText ("earlier");

        // With --tail 0 a real render is exactly as long as the input, 2000 samples.
        const auto result = runRenderer ({ work.path ("in.wav"), work.path ("out.wav"), "--save-state", work.path ("out.state"),
                                           "--tail", "0", "--skip-existing" });
        EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
        EXPECT_EQ (result.output.contains ("skipped, every output exists: " + work.path ("out.wav")), c.skipped) << c.name << ": " << result.output;
        EXPECT_EQ (work.file ("out.wav").loadFileAsString() == "earlier", c.skipped) << c.name;
        EXPECT_EQ (work.file ("out.state").loadFileAsString() == "earlier", c.skipped) << c.name;
        // The test expects readWav to give no samples for the text placeholder, so a skipped run
        // shows 0 here and a real render shows 2000.
        EXPECT_EQ (readWav (work.file ("out.wav")).getNumSamples(), c.skipped ? 0 : 2000) << c.name;
    }

    // Skipping comes after the checks: a mistaken command is refused as ever.
    expectRefusedLeavingEverythingAsItWas (work, {
        { "OUT is IN", { work.path ("in.wav"), work.path ("in.wav"), "--skip-existing" }, { "in.wav", "same file as IN" } },
    });
}

// Renders one second of the wet signal alone (muteDry=1); with no --rate the result must be stereo
// at 48 kHz, 48000 samples long.
TEST (Render, ImpulseResponseOfTheWetSignalStartsSilentAndRings)
{
    Workspace work;
    const auto result = runRenderer ({ "--impulse", work.path ("ir.wav"), "--param", "muteDry=1", "--seconds", "1", "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    double rate = 0.0;
    const auto ir = readWav (work.file ("ir.wav"), &rate);
    ASSERT_EQ (ir.getNumChannels(), 2);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (ir.getNumSamples(), 48000);

    // The sound first has to travel the spring's 500-sample delay.
    EXPECT_EQ (ir.getMagnitude (0, 400), 0.0f);
    // Both channels must carry sound from sample 500 onwards, measured as RMS over the next 4000
    // samples.
    EXPECT_GT (ir.getRMSLevel (0, 500, 4000), 1.0e-3f);
    EXPECT_GT (ir.getRMSLevel (1, 500, 4000), 1.0e-3f);
}

// Renders a spectrogram at 640x360 and checks its size and that its plot shows varied colour.
TEST (Render, SpectrogramHasTheAskedSizeAndShowsTheSound)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (1, 24000), 48000.0);
    const auto result = runRenderer ({ work.path ("in.wav"), work.path ("out.wav"), "--spectrogram", work.path ("s.png"),
                                       "--spectrogram-size", "640x360", "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (work.file ("s.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 640);
    EXPECT_EQ (image.getHeight(), 360);

    // The plot area holds many levels of colour, not one flat fill.
    std::set<juce::uint32> colours;

    // Every third pixel in the region x 80 to 449, y 40 to 299, about 124 by 87 samples, is
    // collected by colour.
    for (int y = 40; y < 300; y += 3)
        for (int x = 80; x < 450; x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());

    EXPECT_GT (colours.size(), 50u);
}

// Each format is written from a WAV input and then read back into a WAV, checking channels, a
// length within 2000 samples of 12000, and that the signal is not silent.
TEST (Render, ReadsAndWritesFlacAndOggVorbis)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 12000), 44100.0);

    for (const char* extension : { "flac", "ogg", "aiff" })
    {
        const auto compressed = work.path (juce::String ("through.") + extension);
        const auto there = runRenderer ({ work.path ("in.wav"), compressed, "--tail", "0", "--quiet" });
        ASSERT_EQ (there.exitCode, 0) << extension << ": " << there.output;

        const auto back = runRenderer ({ compressed, work.path ("back.wav"), "--tail", "0", "--quiet" });
        ASSERT_EQ (back.exitCode, 0) << extension << ": " << back.output;

        const auto signal = readWav (work.file ("back.wav"));
        EXPECT_EQ (signal.getNumChannels(), 2) << extension;
        EXPECT_NEAR (signal.getNumSamples(), 12000, 2000) << extension; // Vorbis may pad its last page
        EXPECT_GT (signal.getRMSLevel (0, 0, signal.getNumSamples()), 1.0e-3f) << extension;
    }
}

// With no --tail option the renderer picks the tail length itself; 12000 samples is a quarter
// second at 48 kHz, and the tail must stay under 30 seconds.
TEST (Render, AutomaticTailRingsOutAndStops)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 4800), 48000.0);
    const auto result = runRenderer ({ work.path ("in.wav"), work.path ("out.wav"), "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto out = readWav (work.file ("out.wav"));
    EXPECT_GT (out.getNumSamples(), 4800 + 12000) << "the tail holds the ringing and a quarter second of quiet";
    EXPECT_LT (out.getNumSamples(), 4800 + 30 * 48000);
    // -90 dBFS is 10^(-90/20), about 3.162e-5; the last 12000 samples must stay below 3.2e-5 and
    // the sample just before them must exceed 3.16e-5, pinning the end to a quarter second after
    // that sample.
    EXPECT_LT (out.getMagnitude (out.getNumSamples() - 12000, 12000), 3.2e-5f);
    EXPECT_GT (out.getMagnitude (out.getNumSamples() - 12001, 1), 3.16e-5f)
        << "the render ends a quarter second after the last sound above -90 dBFS, not at a block's end";
}

TEST (Render, ListsEveryParameterWithItsRangeAndDefault)
{
    // Only substrings are checked, so the order and layout of the listing may change; the trailing
    // newline in "default 500\n" requires that value to end its line.
    const auto result = runRenderer ({ "--list-params" });
    ASSERT_EQ (result.exitCode, 0);

    for (const char* line : { "width", "\"Size\"", "0.001 to 50000", "default 500\n", "resonance", "0 to 1.2001",
                              "lfoRate", "0 to 100.0001", "muteDry", "numStages", "1 to 256", "pitch", "-24 to 12" })
        EXPECT_TRUE (result.output.contains (line)) << line << " missing from:\n" << result.output;
}

TEST (Render, ProgressBarShowsOnATerminalUnlessQuiet)
{
    // script(1) gives the renderer a terminal for its standard error.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "script(1) is not installed";

    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 48000), 48000.0);

    // Runs once without and once with --quiet under a pseudo-terminal; the bar's text and its 100%
    // must appear only without --quiet.
    for (const bool quiet : { false, true })
    {
        const auto command = juce::String (TARROWIN_RENDER_PATH).quoted() + " " + work.path ("in.wav").quoted() + " "
                           + work.path ("out.wav").quoted() + " --tail 1" + (quiet ? " --quiet" : "");
        juce::ChildProcess process;
        // script's -q hides its own messages, -e passes on the renderer's exit code, -c gives the
        // command, and /dev/null throws away the typescript file.
        ASSERT_TRUE (process.start (juce::StringArray { "/usr/bin/script", "-qec", command, "/dev/null" }));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);

        // ChildProcess gives its exit code unsigned, hence 0u.
        EXPECT_EQ (process.getExitCode(), 0u) << output;
        EXPECT_EQ (output.contains ("rendering ["), ! quiet) << output;
        EXPECT_EQ (output.contains ("100%"), ! quiet) << output;
    }

    // runRenderer captures the renderer's output through a pipe rather than a terminal, so even
    // without --quiet nothing may be printed.
    const auto piped = runRenderer ({ work.path ("in.wav"), work.path ("out.wav"), "--tail", "1" });
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.output, "") << "no bar when standard error is not a terminal";
}
