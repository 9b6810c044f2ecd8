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

    // What the reader keeps of a document. The entries a reader of the state
    // looks at are always kept: the root attributes named here, and the last
    // child of the root whose "id" is one of the ids named here (the one the
    // framework ties that parameter to), with its "id" and "value". Every other
    // entry (an attribute, or an element with all it holds, earlier children
    // with a named id too) is kept only up to the first that would make more
    // than otherEntries of them or more than otherBytes of their names, tags and
    // values; from there on all of them are left out, and an earlier child with
    // a named id that is left out gives its place to the last one. A document
    // beyond these bounds still reads: only what is left out is lost. Nothing
    // named and no bounds keeps everything.
    struct Keep
    {
        std::vector<std::string> rootAttributes;
        std::vector<std::string> childIds;
        std::size_t otherEntries = (std::size_t) -1;
        std::size_t otherBytes = (std::size_t) -1;

        // A document with more elements and attributes than this, kept or not,
        // is not read at all: the parser files every name it meets, at about a
        // microsecond each, so millions of them would freeze the caller.
        std::size_t maxEntries = (std::size_t) -1;
    };

    // The root element of the document in the block, or nothing when the block is
    // not a readable state: shorter than 9 bytes, another magic, a length of 0 or
    // less, text that is not one well-formed UTF-8 XML element, or one with more
    // than keep.maxEntries elements and attributes. As before, a
    // length beyond the bytes supplied is cut to them, the text ends at its first
    // zero byte, and whatever follows the root element is not looked at.
    std::optional<Element> readBlock (const void* data, std::size_t size, const Keep& keep = {});
}
