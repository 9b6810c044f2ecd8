#include "StateFile.h"

#include "PathSafety.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace StateFile
{
    namespace
    {
        constexpr juce::uint32 magic = 0x21324356; // "VC2!", little-endian

        // The root element's name, found by looking at the text's first bytes only:
        // the framework's XML parser is not given bytes from outside.
        bool rootIsParameters (const char* text, size_t size)
        {
            const std::string_view view (text, size);
            size_t at = view.find_first_not_of (" \t\r\n");

            if (at != std::string_view::npos && view.substr (at, 5) == "<?xml")
            {
                const auto end = view.find ("?>", at);
                at = end == std::string_view::npos ? end : view.find_first_not_of (" \t\r\n", end + 2);
            }

            constexpr std::string_view root = "<parameters";

            if (at == std::string_view::npos || view.size() - at <= root.size())
                return false;

            for (size_t i = 0; i < root.size(); ++i)
                if (std::tolower ((unsigned char) view[at + i]) != root[i])
                    return false;

            const char next = view[at + root.size()];
            return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
        }

        bool isTarrowinState (const juce::MemoryBlock& bytes)
        {
            if (bytes.getSize() <= 8)
                return false;

            const auto* data = static_cast<const char*> (bytes.getData());
            const auto length = juce::ByteOrder::littleEndianInt (data + 4);

            return juce::ByteOrder::littleEndianInt (data) == magic && length > 0 && length <= (juce::uint32) 0x7fffffff
                && rootIsParameters (data + 8, std::min ((size_t) length, bytes.getSize() - 8));
        }
    }

    std::optional<juce::MemoryBlock> read (const juce::File& file, juce::String& error)
    {
        const auto named = [&] (const juce::String& reason) { return file.getFullPathName() + ": " + reason; };

        if (const auto reason = PathSafety::whyNotReadable (file); reason.isNotEmpty())
        {
            error = named (reason);
            return std::nullopt;
        }

        if (file.getSize() > largestBytes)
        {
            error = named ("not a Tarrowin state: " + juce::String (file.getSize()) + " bytes is far more than a saved state holds (at most "
                           + juce::String (largestBytes / (1024 * 1024)) + " MB)");
            return std::nullopt;
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            error = named (file.hasReadAccess() ? "cannot read: read failed" : "cannot read: permission denied");
            return std::nullopt;
        }

        if (! isTarrowinState (bytes))
        {
            error = named ("not a Tarrowin state");
            return std::nullopt;
        }

        return bytes;
    }
}
