#include "OggSerials.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OggSerials
{
    namespace
    {
        // A page: "OggS", version, flags, granule position (8 bytes), serial number,
        // page sequence number, checksum (4 bytes each, little-endian), the number of
        // segments and their lengths, then the segments themselves.
        constexpr size_t headerSize = 27, flagsAt = 5, serialAt = 14, sequenceAt = 18, checksumAt = 22, segmentCountAt = 26;
        constexpr unsigned char beginsStream = 0x02;

        // Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, starting
        // from 0 with no final inversion.
        juce::uint32 crc (juce::uint32 sum, const unsigned char* bytes, size_t size)
        {
            static const auto table = [] {
                std::array<juce::uint32, 256> entries {};

                for (juce::uint32 i = 0; i < 256; ++i)
                {
                    auto r = i << 24;

                    for (int bit = 0; bit < 8; ++bit)
                        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

                    entries[i] = r;
                }

                return entries;
            }();

            for (size_t i = 0; i < size; ++i)
                sum = (sum << 8) ^ table[((sum >> 24) ^ bytes[i]) & 0xff];

            return sum;
        }

        juce::uint32 field (const std::vector<unsigned char>& page, size_t at)
        {
            return juce::ByteOrder::littleEndianInt (page.data() + at);
        }

        void setField (std::vector<unsigned char>& page, size_t at, juce::uint32 value)
        {
            for (size_t i = 0; i < 4; ++i)
                page[at + i] = (unsigned char) (value >> (8 * i));
        }

        bool readExactly (int descriptor, unsigned char* into, size_t size, off_t position)
        {
            return ::pread (descriptor, into, size, position) == (ssize_t) size;
        }

        // Reads the whole page at `position` and checks its frame and checksum;
        // "" or the reason it is not a sound page.
        juce::String readPage (int descriptor, off_t position, off_t fileSize, std::vector<unsigned char>& page)
        {
            const auto fits = [&] (size_t size) { return (off_t) size <= fileSize - position; };

            page.resize (headerSize);

            if (! fits (headerSize) || ! readExactly (descriptor, page.data(), headerSize, position))
                return "a page header is cut short";

            if (std::memcmp (page.data(), "OggS", 4) != 0 || page[4] != 0)
                return "no Ogg page where one should begin";

            const size_t segments = page[segmentCountAt];
            page.resize (headerSize + segments);

            if (! fits (page.size()) || ! readExactly (descriptor, page.data() + headerSize, segments, position + (off_t) headerSize))
                return "a page's segment table is cut short";

            size_t bodySize = 0;

            for (size_t i = 0; i < segments; ++i)
                bodySize += page[headerSize + i];

            const auto bodyAt = page.size();
            page.resize (bodyAt + bodySize);

            if (! fits (page.size()) || ! readExactly (descriptor, page.data() + bodyAt, bodySize, position + (off_t) bodyAt))
                return "a page is cut short";

            const auto stored = field (page, checksumAt);
            setField (page, checksumAt, 0);

            if (crc (0, page.data(), page.size()) != stored)
                return "a page's checksum does not match";

            return {};
        }

        // Walks every page, checking each, and hands it to `visit` (with its
        // checksum field zeroed) with its position and number.
        template <typename Visit>
        juce::String forEachPage (int descriptor, off_t fileSize, Visit&& visit)
        {
            std::vector<unsigned char> page;
            juce::uint32 number = 0;

            for (off_t position = 0; position < fileSize; position += (off_t) page.size(), ++number)
            {
                if (auto problem = readPage (descriptor, position, fileSize, page); problem.isNotEmpty())
                    return problem;

                if (field (page, sequenceAt) != number)
                    return "the pages are not numbered in order";

                if (auto problem = visit (page, position, number); problem.isNotEmpty())
                    return problem;
            }

            return number == 0 ? juce::String ("it holds no Ogg page") : juce::String();
        }
    }

    bool makeRepeatable (const juce::File& file, juce::String& problem)
    {
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat info {};

        if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
        {
            if (descriptor >= 0)
                ::close (descriptor);

            problem = "it could not be opened again to fix its Ogg serial number";
            return false;
        }

        // First every page is checked, and the content summed with the serial
        // numbers and checksums left out; nothing is written unless all is sound.
        juce::uint32 serial = 0, content = 0;

        problem = forEachPage (descriptor, info.st_size, [&] (std::vector<unsigned char>& page, off_t, juce::uint32 number) {
            const bool first = number == 0;

            if (first != ((page[flagsAt] & beginsStream) != 0) || (! first && field (page, serialAt) != serial))
                return juce::String ("it holds more than one Ogg stream");

            serial = field (page, serialAt);
            setField (page, serialAt, 0);
            content = crc (content, page.data(), page.size());
            return juce::String();
        });

        if (problem.isEmpty())
        {
            problem = forEachPage (descriptor, info.st_size, [&] (std::vector<unsigned char>& page, off_t position, juce::uint32) {
                setField (page, serialAt, content);
                setField (page, checksumAt, crc (0, page.data(), page.size()));
                const bool written = ::pwrite (descriptor, page.data(), headerSize, position) == (ssize_t) headerSize;
                return written ? juce::String() : juce::String ("its Ogg serial number could not be written");
            });
        }

        const bool closed = ::close (descriptor) == 0;

        if (problem.isEmpty() && ! closed)
            problem = "its Ogg serial number could not be written";

        return problem.isEmpty();
    }
}
