#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a saved-state block (the "VC2!" wrapping around one XML document) that
// came from outside: a host, a settings file, a state file. Any bytes at all may
// arrive here, so nothing of them reaches the framework's own XML parser, which
// can loop forever or read past its buffer on hostile text. The XML goes through
// expat instead (strict UTF-8, fuzzed upstream), and the result is a plain tree
// of UTF-8 strings that the processor turns into its parameter tree.
namespace StateReader
{
    struct Attribute
    {
        std::string name;
        std::string value;
    };

    struct Element
    {
        std::string tag;
        std::vector<Attribute> attributes; // in document order
        std::vector<Element> children;     // elements only: text, comments and instructions carry nothing

        const std::string* findAttribute (std::string_view name) const noexcept;
    };

    // Elements nested deeper than this make the whole state unreadable; ours are two deep.
    constexpr int maxDepth = 64;

    // The root element of the document in the block, or nothing when the block is
    // not a readable state: shorter than 9 bytes, another magic, a length of 0 or
    // less, or text that is not one well-formed UTF-8 XML element. As before, a
    // length beyond the bytes supplied is cut to them, the text ends at its first
    // zero byte, and whatever follows the root element is not looked at.
    std::optional<Element> readBlock (const void* data, std::size_t size);
}
