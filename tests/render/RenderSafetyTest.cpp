// The renderer against files that lie, outputs that would destroy inputs, and
// runs that fail or are stopped half-way: each is refused or cleaned up with a
// message naming the file and the reason, and nothing existing changes.

#include "RenderFixtures.h"

#include "StateFile.h"

#include <sys/resource.h>
#include <unistd.h>

using namespace render_fixtures;

namespace
{
    // A canonical 44-byte WAV header for 16-bit PCM, whatever its fields claim.
    juce::MemoryBlock wavHeader (juce::uint32 sampleRate, juce::uint16 channels, juce::uint32 dataBytes)
    {
        juce::MemoryOutputStream out;
        const juce::uint16 blockAlign = (juce::uint16) (channels * 2);
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) (sampleRate * blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        return out.getMemoryBlock();
    }

    void writeBytes (const juce::File& file, const juce::MemoryBlock& header, size_t zeroBytesAfter = 0)
    {
        juce::MemoryBlock bytes (header);
        bytes.setSize (header.getSize() + zeroBytesAfter, true);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Some 16-bit stereo noise, as raw sample bytes.
    juce::MemoryBlock noiseBytes (size_t size)
    {
        juce::MemoryBlock bytes (size);
        juce::Random random (7);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) random.nextInt (256);

        return bytes;
    }

    // A real FLAC file whose stream header then claims far more frames than it holds
    // (the framework reads the low 32 bits of the count).
    void writeFlacClaimingBillions (const juce::File& file)
    {
        writeWav (file.withFileExtension ("wav"), fixtureSignal (2, 4000), 48000.0);
        runRenderer ({ file.withFileExtension ("wav").getFullPathName(), file.getFullPathName(), "--tail", "0", "--quiet" });
        file.withFileExtension ("wav").deleteFile();

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // STREAMINFO's 36-bit frame count ends in bytes 22 to 25.
        for (size_t i = 22; i < 26; ++i)
            bytes[i] = (char) 0xff;
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Runs the renderer through bash under a limit: "-f" on the size of any file it
    // writes, so that a write fails part-way as on a full disk; "-d" on its data
    // (its heap and every private mapping it writes to), so that an allocation fails.
    Result runWithLimit (const char* limit, int kilobytes, const juce::StringArray& arguments)
    {
        juce::StringArray command { "bash", "-c", "ulimit " + juce::String (limit) + " " + juce::String (kilobytes)
                                                      + "; trap '' XFSZ; exec \"$0\" \"$@\"",
                                    TARROWIN_RENDER_PATH };
        command.addArray (arguments);
        command.add ("--quiet");

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        return { (int) process.getExitCode(), output };
    }
}

TEST (RenderSafety, OutputsThatAreInputsFoldersOrLinksAreRefused)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);
    writeWav (work.file ("out.wav"), fixtureSignal (1, 100), 48000.0); // an earlier result
    const auto state = makeState();
    work.file ("state.bin").replaceWithData (state.getData(), state.getSize());
    work.file ("folder.wav").createDirectory();
    work.file ("folder.png").createDirectory();
    std::filesystem::create_symlink ("nowhere.wav", work.path ("dangling.wav").toStdString());
    std::filesystem::create_symlink ("out.wav", work.path ("link.wav").toStdString());
    std::filesystem::create_symlink (".", work.path ("alias").toStdString());
    ASSERT_EQ (::link (work.path ("in.wav").toRawUTF8(), work.path ("hard.wav").toRawUTF8()), 0);
    ASSERT_EQ (::link (work.path ("state.bin").toRawUTF8(), work.path ("hard-state.bin").toRawUTF8()), 0);
    ASSERT_EQ (::link (work.path ("state.bin").toRawUTF8(), work.path ("state-link.wav").toRawUTF8()), 0);

    const auto in = work.path ("in.wav"), out = work.path ("out.wav");

    expectRefusedLeavingEverythingAsItWas (work, {
        { "--save-state names IN", { in, out, "--save-state", in }, { "in.wav", "same file as IN" } },
        { "--save-state names the --state file", { in, out, "--state", work.path ("state.bin"), "--save-state", work.path ("state.bin") },
          { "state.bin", "same file as the --state file" } },
        { "--save-state is a hard link of the --state file", { in, out, "--state", work.path ("state.bin"), "--save-state", work.path ("hard-state.bin") },
          { "hard-state.bin", "same file as the --state file" } },
        { "OUT is a hard link of IN", { in, work.path ("hard.wav") }, { "hard.wav", "same file as IN" } },
        { "OUT reaches IN through a linked folder", { in, work.path ("alias/in.wav") }, { "alias/in.wav", "same file as IN" } },
        { "IN reached through a linked folder", { work.path ("alias/in.wav"), in }, { "in.wav", "same file as IN" } },
        { "--spectrogram names the --save-state file", { in, out, "--save-state", work.path ("both.png"), "--spectrogram", work.path ("both.png") },
          { "both.png", "same file as the --save-state file" } },
        { "--impulse is a hard link of the --state file", { "--impulse", work.path ("state-link.wav"), "--state", work.path ("state.bin") },
          { "state-link.wav", "same file as the --state file" } },
        { "OUT is a folder", { in, work.path ("folder.wav") }, { "folder.wav", "it is a folder" } },
        { "OUT is a dangling link", { in, work.path ("dangling.wav") }, { "dangling.wav", "symbolic link" } },
        { "OUT is a link to a file", { in, work.path ("link.wav") }, { "link.wav", "symbolic link" } },
        { "--save-state is a link", { in, out, "--save-state", work.path ("link.wav") }, { "link.wav", "symbolic link" } },
        { "--spectrogram is a folder", { in, out, "--spectrogram", work.path ("folder.png") }, { "folder.png", "it is a folder" } },
    });
}

TEST (RenderSafety, InputsThatCannotBeTrueAreRefused)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);
    writeBytes (work.file ("rate-71582789.wav"), wavHeader (71582789, 2, 4000), 4000);
    writeBytes (work.file ("rate-4000.wav"), wavHeader (4000, 2, 4000), 4000);
    writeBytes (work.file ("rate-0.wav"), wavHeader (0, 2, 4000), 4000);
    writeBytes (work.file ("header-only.wav"), wavHeader (48000, 2, 96000));
    writeFlacClaimingBillions (work.file ("billions.flac"));

    // A sparse file: its size is what is checked, before any of it is read.
    (void) work.file ("huge-state.bin").create();
    std::filesystem::resize_file (work.path ("huge-state.bin").toStdString(), 64 * 1024 * 1024 + 1);

    const auto out = work.path ("out.wav");

    expectRefusedLeavingEverythingAsItWas (work, {
        { "rate that overflowed the tail", { work.path ("rate-71582789.wav"), out }, { "rate-71582789.wav", "sample rate of 71,582,789 Hz", "8,000 to 384,000 Hz" } },
        { "rate below any format's", { work.path ("rate-4000.wav"), out }, { "rate-4000.wav", "sample rate of 4,000 Hz" } },
        { "rate of zero", { work.path ("rate-0.wav"), out }, { "rate-0.wav", "cannot read" } },
        { "header with no samples behind it", { work.path ("header-only.wav"), out }, { "header-only.wav", "claims 24,000 frames", "44 bytes hold at most 0" } },
        { "FLAC claiming billions of frames", { work.path ("billions.flac"), out }, { "billions.flac", "claims 4,294,967,295 frames" } },
        { "state file too large", { work.path ("in.wav"), out, "--state", work.path ("huge-state.bin") }, { "huge-state.bin", "64 MB" } },
        { "state file is a folder", { work.path ("in.wav"), out, "--state", work.path (".") }, { "it is a folder" } },
    });
}

TEST (RenderSafety, AHeaderClaimingMoreThanTheFileHoldsIsReadOnlyAsFarAsTheFileGoes)
{
    Workspace work;
    const auto samples = noiseBytes (19000);
    auto lying = wavHeader (48000, 2, 2000000000);
    lying.append (samples.getData(), samples.getSize());
    work.file ("lying.wav").replaceWithData (lying.getData(), lying.getSize());
    auto honest = wavHeader (48000, 2, 19000);
    honest.append (samples.getData(), samples.getSize());
    work.file ("honest.wav").replaceWithData (honest.getData(), honest.getSize());
    const auto state = makeState();
    work.file ("state.bin").replaceWithData (state.getData(), state.getSize());

    const auto fromLying = runRenderer ({ work.path ("lying.wav"), work.path ("a.wav"), "--state", work.path ("state.bin"), "--tail", "0.1", "--quiet" });
    const auto fromHonest = runRenderer ({ work.path ("honest.wav"), work.path ("b.wav"), "--state", work.path ("state.bin"), "--tail", "0.1", "--quiet" });
    ASSERT_EQ (fromLying.exitCode, 0) << fromLying.output;
    ASSERT_EQ (fromHonest.exitCode, 0) << fromHonest.output;

    EXPECT_TRUE (fromLying.output.startsWith ("tarrowin-render: warning: " + work.path ("lying.wav"))) << fromLying.output;
    EXPECT_TRUE (fromLying.output.contains ("claims 500,000,000 frames")) << fromLying.output;
    EXPECT_TRUE (fromLying.output.contains ("hold at most 4,750")) << fromLying.output;
    EXPECT_EQ (fromHonest.output, "");

    const auto rendered = readWav (work.file ("a.wav"));
    EXPECT_EQ (rendered.getNumSamples(), 4750 + 4800);
    EXPECT_TRUE (identical (rendered, readWav (work.file ("b.wav"))));
}

TEST (RenderSafety, AFailedWriteLeavesEveryOutputAsItWas)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 48000), 48000.0);
    // Results of an earlier run, which a failed run must not touch.
    writeWav (work.file ("out.wav"), fixtureSignal (1, 100), 48000.0);
    work.file ("out.state").replaceWithText ("earlier state");
    work.file ("out.png").replaceWithText ("earlier picture");

    const auto outputs = juce::StringArray { "--save-state", work.path ("out.state"), "--spectrogram", work.path ("out.png") };
    const auto before = work.snapshot();

    struct Case
    {
        const char* name;
        int limitKilobytes;
        juce::StringArray arguments;
        juce::String failedFile;
    };

    // The audio (375 KB) outgrows 100 KB while streaming; a tiny impulse (3 KB) and
    // the state fit in 20 KB, and then its spectrogram (about 30 KB) does not.
    const Case cases[] = {
        { "audio fails part-way", 100, { work.path ("in.wav"), work.path ("out.wav"), "--tail", "1" }, "out.wav" },
        { "spectrogram fails after the audio", 20, { "--impulse", work.path ("out.wav"), "--seconds", "0.05", "--rate", "8000",
                                                     "--spectrogram-size", "2000x1500" }, "out.png" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.addArray (outputs);
        const auto result = runWithLimit ("-f", c.limitKilobytes, arguments);

        EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.failedFile + ": cannot write: write failed")) << c.name << ": " << result.output;
        EXPECT_EQ (work.snapshot(), before) << c.name;
    }
}

// Out of memory, the message names what was being written, as every other
// failure to write does, and nothing is left behind. A state file as large as
// the renderer takes is read whole, in one allocation: with the program's data
// limited to well above what a render needs but below that, it fails there.
TEST (RenderSafety, RunningOutOfMemoryNamesTheOutputAndLeavesEverythingAsItWas)
{
    Workspace work;
    writeWav (work.file ("in.wav"), fixtureSignal (2, 2000), 48000.0);
    {
        // Let go of before the renderer starts: a child starts out as large as
        // this process, and what a child held counts in MemoryStaysBounded below.
        const juce::MemoryBlock largest ((size_t) StateFile::largestBytes, true);
        ASSERT_TRUE (work.file ("large.state").replaceWithData (largest.getData(), largest.getSize()));
    }

    const auto before = work.snapshot();

    // A render here runs in less than 8 MB of data; the state takes 64 MB.
    constexpr int memoryLimitKilobytes = 32 * 1024;

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::String output;
    };

    const Case cases[] = {
        { "a render names OUT, not IN", { work.path ("in.wav"), work.path ("out.wav") }, work.path ("out.wav") },
        { "an impulse response names the --impulse file", { "--impulse", work.path ("ir.wav") }, work.path ("ir.wav") },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.addArray ({ "--state", work.path ("large.state") });
        const auto result = runWithLimit ("-d", memoryLimitKilobytes, arguments);

        EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_EQ (result.output, "tarrowin-render: " + c.output + ": out of memory\n") << c.name;
        EXPECT_EQ (work.snapshot(), before) << c.name;
    }
}

TEST (RenderSafety, AStoppedRenderLeavesNoTemporaryFile)
{
    Workspace work;

    for (const char* signal : { "TERM", "INT" })
    {
        // Long enough to be caught while writing; polled until its temporary exists. A
        // background job would start with SIGINT ignored: env gives it back.
        const auto script = "env --default-signal=INT \"$0\" --impulse \"$1\" --seconds 120 --rate 384000 --quiet & pid=$!; "
                            "for i in $(seq 600); do ls -A \"$2\" | grep -q '^\\.' && break; sleep 0.05; done; "
                            "kill -" + juce::String (signal) + " $pid; wait $pid; echo \"status $?\"";
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { "bash", "-c", script, TARROWIN_RENDER_PATH, work.path ("ir.wav"),
                                                        work.path (".") }));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);

        EXPECT_TRUE (output.contains (juce::String ("status ") + (juce::String (signal) == "TERM" ? "143" : "130"))) << signal << ": " << output;
        EXPECT_EQ (work.snapshot(), juce::StringArray()) << signal;
    }
}

TEST (RenderSafety, MemoryStaysBoundedHoweverLongTheRender)
{
    // A minute at 96 kHz held whole took about 145 MB; streamed, it takes a few MB
    // beyond the program itself.
    Workspace work;
    const auto result = runRenderer ({ "--impulse", work.path ("ir.wav"), "--seconds", "60", "--rate", "96000", "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    rusage usage {};
    ASSERT_EQ (getrusage (RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT (usage.ru_maxrss, 60 * 1024) << "kilobytes at most resident in a child";
}
