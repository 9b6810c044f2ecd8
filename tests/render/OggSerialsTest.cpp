// Giving a finished Ogg file a serial number of its own: two encodings of the
// same audio become the same bytes, every page still passes libogg's checks,
// libsndfile decodes the same samples, and a file that is not what libsndfile
// writes is refused untouched.

#include "SoundFileFixtures.h"

#include "OggSerials.h"

#include <ogg/ogg.h>

using namespace render_fixtures;

namespace
{
    // Encodes through libsndfile as the renderer does; each call draws a new random serial.
    void writeOgg (const juce::File& file, int codec, int rate, const juce::AudioBuffer<float>& signal)
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = signal.getNumChannels();
        info.format = SF_FORMAT_OGG | codec;
        SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (handle, nullptr) << sf_strerror (nullptr);

        std::vector<float> interleaved ((size_t) signal.getNumSamples() * (size_t) info.channels);

        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int ch = 0; ch < info.channels; ++ch)
                interleaved[(size_t) (i * info.channels + ch)] = signal.getSample (ch, i);

        sf_writef_float (handle, interleaved.data(), signal.getNumSamples());
        sf_close (handle);
    }

    // Every page as libogg's own reader finds it (it drops a page whose checksum fails).
    struct Pages
    {
        std::vector<long> serials;
        std::vector<size_t> sizes;
        size_t bytes = 0;
    };

    Pages pagesOf (const juce::MemoryBlock& bytes)
    {
        ogg_sync_state sync;
        ogg_sync_init (&sync);
        char* buffer = ogg_sync_buffer (&sync, (long) bytes.getSize());
        std::memcpy (buffer, bytes.getData(), bytes.getSize());
        ogg_sync_wrote (&sync, (long) bytes.getSize());

        Pages pages;
        ogg_page page;

        while (ogg_sync_pageout (&sync, &page) == 1)
        {
            pages.serials.push_back (ogg_page_serialno (&page));
            pages.sizes.push_back ((size_t) (page.header_len + page.body_len));
            pages.bytes += pages.sizes.back();
        }

        ogg_sync_clear (&sync);
        return pages;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

TEST (OggSerials, TwoEncodingsOfOneSignalBecomeOneFileThatDecodesToTheSameSamples)
{
    Workspace work;

    for (const auto& [name, codec, rate] : { std::tuple { "vorbis", SF_FORMAT_VORBIS, 44100 }, std::tuple { "opus", SF_FORMAT_OPUS, 48000 } })
    {
        // Long enough for many pages.
        const auto signal = fixtureSignal (2, 200000);
        const auto a = work.file (juce::String (name) + "-a.ogg"), b = work.file (juce::String (name) + "-b.ogg");
        writeOgg (a, codec, rate, signal);
        writeOgg (b, codec, rate, signal);

        const auto encoded = pagesOf (bytesOf (a));
        ASSERT_GT (encoded.serials.size(), 5u) << name;
        ASSERT_NE (bytesOf (a), bytesOf (b)) << name << ": libsndfile draws a serial number per file";
        const auto decodedBefore = decode (a);

        for (const auto& file : { a, b })
        {
            juce::String problem;
            ASSERT_TRUE (OggSerials::makeRepeatable (file, problem)) << name << ": " << problem;
        }

        const auto bytes = bytesOf (a);
        EXPECT_EQ (bytes, bytesOf (b)) << name;

        const auto rewritten = pagesOf (bytes);
        EXPECT_EQ (rewritten.bytes, bytes.getSize()) << name << ": every page's checksum holds";
        ASSERT_EQ (rewritten.serials.size(), encoded.serials.size()) << name;
        EXPECT_EQ (std::count (rewritten.serials.begin(), rewritten.serials.end(), rewritten.serials[0]),
                   (long) rewritten.serials.size()) << name << ": one stream, one serial";

        const auto decodedAfter = decode (a);
        ASSERT_TRUE (decodedAfter.opened) << name;
        EXPECT_TRUE (identical (decodedAfter.signal, decodedBefore.signal)) << name;
    }

    // The serial comes from the content: another signal gets another one.
    writeOgg (work.file ("other.ogg"), SF_FORMAT_VORBIS, 44100, fixtureSignal (1, 20000));
    juce::String problem;
    ASSERT_TRUE (OggSerials::makeRepeatable (work.file ("other.ogg"), problem)) << problem;
    EXPECT_NE (pagesOf (bytesOf (work.file ("other.ogg"))).serials[0], pagesOf (bytesOf (work.file ("vorbis-a.ogg"))).serials[0]);
}

TEST (OggSerials, AFileThatIsNotOneIntactOggStreamIsRefusedAndLeftAsItWas)
{
    Workspace work;
    writeOgg (work.file ("good.ogg"), SF_FORMAT_VORBIS, 48000, fixtureSignal (2, 100000));
    const auto good = bytesOf (work.file ("good.ogg"));

    // Where the pages begin (the good file, as libogg reads it).
    std::vector<size_t> pageStarts { 0 };

    for (const auto& size : pagesOf (good).sizes)
        pageStarts.push_back (pageStarts.back() + size);

    const auto second = pageStarts[1];
    const auto slice = [&] (size_t from, size_t to) { return juce::MemoryBlock ((const char*) good.getData() + from, to - from); };

    // The file with its second page changed and that page's checksum made right
    // again by libogg, so only the change itself is wrong.
    const auto withSecondPage = [&] (const std::function<void (unsigned char*)>& change) {
        juce::MemoryBlock bytes (good);
        auto* page = (unsigned char*) bytes.getData() + second;
        change (page);
        const long headerLength = 27 + page[26];
        ogg_page view { page, headerLength, page + headerLength, (long) (pageStarts[2] - second) - headerLength };
        ogg_page_checksum_set (&view);
        return bytes;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };

    juce::MemoryBlock flippedBit (good), noCapture (good), withoutSecondPage (slice (0, second));
    flippedBit[second + 40] ^= 1;
    noCapture[second] = 'X';
    withoutSecondPage.append ((const char*) good.getData() + pageStarts[2], good.getSize() - pageStarts[2]);
    writeWav (work.file ("x.wav"), fixtureSignal (1, 100), 48000.0);

    const Case cases[] = {
        { "cut in the middle of a page", slice (0, second + 100), "cut short" },
        { "cut in a page header", slice (0, second + 10), "cut short" },
        { "cut in a segment table", slice (0, second + 28), "cut short" },
        { "a bit flipped", flippedBit, "checksum" },
        { "no capture pattern", noCapture, "no Ogg page" },
        { "a second stream", withSecondPage ([] (unsigned char* p) { p[14] ^= 0x55; }), "more than one Ogg stream" },
        { "a second beginning", withSecondPage ([] (unsigned char* p) { p[5] |= 0x02; }), "more than one Ogg stream" },
        { "a page missing", withoutSecondPage, "not numbered in order" },
        { "a WAV file", bytesOf (work.file ("x.wav")), "no Ogg page" },
        { "empty", juce::MemoryBlock(), "no Ogg page" },
    };

    for (const auto& c : cases)
    {
        const auto file = work.file ("damaged.ogg");
        file.deleteFile();
        ASSERT_TRUE (file.create() && file.appendData (c.bytes.getData(), c.bytes.getSize())) << c.name;

        juce::String problem;
        EXPECT_FALSE (OggSerials::makeRepeatable (file, problem)) << c.name;
        EXPECT_TRUE (problem.contains (c.reason)) << c.name << ": " << problem;
        EXPECT_EQ (bytesOf (file), c.bytes) << c.name << ": a refused file is left as it was";
    }
}
