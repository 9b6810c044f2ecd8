#include "processor/StateReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace StateReader
{
    const std::string* Element::findAttribute (std::string_view name) const noexcept
    {
        for (const auto& attribute : attributes)
            if (attribute.name == name)
                return &attribute.value;

        return nullptr;
    }

    namespace
    {
        constexpr std::uint32_t magic = 0x21324356; // "VC2!" read as a little-endian number

        std::uint32_t littleEndianAt (const unsigned char* bytes) noexcept
        {
            return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8)
                 | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24);
        }

        // States have always kept tabs, line feeds and carriage returns written
        // literally inside attribute values as those very characters, where an XML
        // parser turns each into a space. Writing them as character references
        // first keeps them. Only attribute values of start tags are touched;
        // comments, instructions and CDATA sections are copied as they stand. On
        // text that is not well-formed the result may differ, but the parser then
        // refuses it anyway. Text with nothing to rewrite (every state we write) is
        // handed back as it is, uncopied; states run to many megabytes.
        //
        // It also counts the elements and attributes, and gives up on a text
        // that holds more than maxEntries of them (see Keep).
        std::optional<std::string_view> prepareForParser (std::string_view text, std::string& rewritten,
                                                          std::size_t maxEntries)
        {
            std::size_t entries = 0;
            const auto size = text.size();
            std::size_t i = 0;
            std::size_t copied = 0; // text before this is in "rewritten" already
            bool anyRewritten = false;

            const auto skipPast = [&] (std::string_view terminator)
            {
                const auto found = text.find (terminator, i);
                i = found == std::string_view::npos ? size : found + terminator.size();
            };

            const auto startsWith = [&] (std::string_view prefix) { return text.substr (i, prefix.size()) == prefix; };

            const auto replace = [&] (std::size_t at)
            {
                rewritten.append (text.substr (copied, at - copied));
                rewritten += text[at] == '\t' ? "&#9;" : text[at] == '\n' ? "&#10;" : "&#13;";
                copied = at + 1;
                anyRewritten = true;
            };

            while (i < size)
            {
                i = std::min (text.find ('<', i), size);

                if (i == size)                      break;
                if (startsWith ("<!--"))            { skipPast ("-->"); continue; }
                if (startsWith ("<?"))              { skipPast ("?>"); continue; }
                if (startsWith ("<![CDATA["))       { skipPast ("]]>"); continue; }
                if (startsWith ("<!") || startsWith ("</")) { skipPast (">"); continue; }

                // A start tag: '>' ends it unless it stands inside a quoted value.
                if (++entries > maxEntries)
                    return std::nullopt;

                ++i;

                while (i < size)
                {
                    const char c = text[i++];

                    if (c == '>')
                        break;

                    if (c != '"' && c != '\'')
                        continue;

                    if (++entries > maxEntries)
                        return std::nullopt;

                    while (i < size && text[i] != c)
                    {
                        if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r')
                            replace (i);

                        ++i;
                    }

                    ++i; // past the closing quote
                }
            }

            if (! anyRewritten)
                return text;

            rewritten.append (text.substr (copied));
            return rewritten;
        }

        // Collects the element tree while expat reads; stops expat as soon as the
        // root element is complete, or when the document is not one to read.
        struct TreeBuilder
        {
            XML_Parser parser = nullptr;
            const Keep* keep = nullptr;
            std::optional<Element> root;
            std::vector<Element*> openElements; // the kept ones, root first; only the last one grows
            int depth = 0;                      // of every open element, kept or left out
            int leftOutDepth = 0;               // > 0 inside an element that is left out
            // For each id looked for met so far: where among the root's children
            // the last child carrying it is kept.
            std::vector<std::pair<std::string_view, std::size_t>> lastWithId;
            std::size_t otherEntries = 0, otherBytes = 0;
            bool othersFull = false;
            bool rootComplete = false;
            bool refused = false;

            // Once stopped, expat may still report an empty element's end: not ours to see.
            bool stopped() const noexcept { return refused || rootComplete; }

            void refuse()
            {
                refused = true;
                XML_StopParser (parser, XML_FALSE);
            }

            static bool isNamed (const std::vector<std::string>& names, std::string_view name)
            {
                return std::find (names.begin(), names.end(), name) != names.end();
            }

            // Counts an entry no reader looks at; false from the first one that
            // does not fit on, so what is kept is always the first ones.
            bool roomForOther (std::size_t bytes, std::size_t entries = 1) noexcept
            {
                if (othersFull || entries > keep->otherEntries - otherEntries || bytes > keep->otherBytes - otherBytes)
                {
                    othersFull = true;
                    return false;
                }

                otherEntries += entries;
                otherBytes += bytes;
                return true;
            }

            // The id of a child of the root that carries one of the ids looked
            // for, or nothing.
            std::optional<std::string_view> idLookedFor (const XML_Char** attributes) const
            {
                if (openElements.size() != 1)
                    return std::nullopt;

                for (int i = 0; attributes[i] != nullptr; i += 2)
                {
                    if (std::string_view (attributes[i]) != "id")
                        continue;

                    const auto named = std::find (keep->childIds.begin(), keep->childIds.end(), std::string_view (attributes[i + 1]));
                    return named != keep->childIds.end() ? std::optional<std::string_view> (*named) : std::nullopt;
                }

                return std::nullopt;
            }

            // The framework ties a parameter to the last child of the root that
            // carries its id, so the child with an id looked for is always kept,
            // and the one kept before it with that id becomes an entry like any
            // other: its tag, "id" and "value" now count (the rest of it counted
            // already). If they do not fit, the later child takes its place, so
            // that a reader still finds the last value wherever the bounds fall.
            // Returns the element's place among the root's children.
            std::size_t placeForLastWithId (std::string_view id)
            {
                auto& children = root->children;
                const auto seen = std::find_if (lastWithId.begin(), lastWithId.end(), [&] (const auto& e) { return e.first == id; });

                if (seen == lastWithId.end())
                {
                    lastWithId.emplace_back (id, children.size());
                    children.emplace_back();
                    return children.size() - 1;
                }

                const auto& earlier = children[seen->second];
                std::size_t bytes = earlier.tag.size(), entries = 1;

                for (const auto& attribute : earlier.attributes)
                {
                    if (attribute.name == "id" || attribute.name == "value")
                    {
                        bytes += attribute.name.size() + attribute.value.size();
                        ++entries;
                    }
                }

                if (! roomForOther (bytes, entries))
                    return seen->second;

                seen->second = children.size();
                children.emplace_back();
                return seen->second;
            }

            static void XMLCALL start (void* userData, const XML_Char* name, const XML_Char** attributes)
            {
                auto& self = *static_cast<TreeBuilder*> (userData);

                if (self.stopped())
                    return;

                if (self.depth >= maxDepth)
                    return self.refuse();

                ++self.depth;

                if (self.leftOutDepth > 0)
                {
                    ++self.leftOutDepth;
                    return;
                }

                const bool isRoot = self.openElements.empty();
                const auto id = isRoot ? std::nullopt : self.idLookedFor (attributes);
                const bool lookedAt = isRoot || id.has_value();

                if (! lookedAt && ! self.roomForOther (std::strlen (name)))
                {
                    self.leftOutDepth = 1;
                    return;
                }

                // Settled before the element's own entries count: the one it
                // replaces came first.
                const auto place = id.has_value() ? self.placeForLastWithId (*id) : 0;

                Element element;
                element.tag = name;

                for (int i = 0; attributes[i] != nullptr; i += 2)
                {
                    const std::string_view attributeName (attributes[i]);
                    const bool attributeLookedAt = isRoot ? isNamed (self.keep->rootAttributes, attributeName)
                                                          : lookedAt && (attributeName == "id" || attributeName == "value");

                    if (attributeLookedAt || self.roomForOther (attributeName.size() + std::strlen (attributes[i + 1])))
                        element.attributes.push_back ({ attributes[i], attributes[i + 1] });
                }

                if (isRoot)
                {
                    self.root = std::move (element);
                    self.openElements.push_back (&*self.root);
                }
                else if (id.has_value())
                {
                    auto& child = self.root->children[place];
                    child = std::move (element);
                    self.openElements.push_back (&child);
                }
                else
                {
                    auto& siblings = self.openElements.back()->children;
                    siblings.push_back (std::move (element));
                    self.openElements.push_back (&siblings.back());
                }
            }

            static void XMLCALL end (void* userData, const XML_Char*)
            {
                auto& self = *static_cast<TreeBuilder*> (userData);

                if (self.stopped())
                    return;

                --self.depth;

                if (self.leftOutDepth > 0)
                {
                    --self.leftOutDepth;
                    return;
                }

                self.openElements.pop_back();

                // What follows the root element was never part of a state.
                if (self.openElements.empty())
                {
                    self.rootComplete = true;
                    XML_StopParser (self.parser, XML_FALSE);
                }
            }

            // A document type may declare entities; a state has no use for them.
            static void XMLCALL doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                static_cast<TreeBuilder*> (userData)->refuse();
            }
        };

        std::optional<Element> parseDocument (std::string_view text, const Keep& keep)
        {
            std::string rewritten;
            const auto preparedText = prepareForParser (text, rewritten, keep.maxEntries);

            if (! preparedText.has_value())
                return std::nullopt;

            const auto prepared = *preparedText;

            if (prepared.size() > (std::size_t) INT_MAX)
                return std::nullopt;

            // The encoding given here overrides any in the XML declaration: a state's
            // text has always been read as UTF-8.
            const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)>
                parser (XML_ParserCreate ("UTF-8"), &XML_ParserFree);

            if (parser == nullptr)
                return std::nullopt;

            TreeBuilder builder;
            builder.parser = parser.get();
            builder.keep = &keep;
            XML_SetUserData (parser.get(), &builder);
            XML_SetElementHandler (parser.get(), &TreeBuilder::start, &TreeBuilder::end);
            XML_SetStartDoctypeDeclHandler (parser.get(), &TreeBuilder::doctype);

            XML_Parse (parser.get(), prepared.data(), (int) prepared.size(), XML_TRUE);

            if (! builder.rootComplete || builder.refused)
                return std::nullopt;

            return std::move (builder.root);
        }
    }

    std::optional<Element> readBlock (const void* data, std::size_t size, const Keep& keep)
    {
        if (data == nullptr || size <= 8)
            return std::nullopt;

        const auto* bytes = static_cast<const unsigned char*> (data);

        if (littleEndianAt (bytes) != magic)
            return std::nullopt;

        const auto length = (std::int32_t) littleEndianAt (bytes + 4);

        if (length <= 0)
            return std::nullopt;

        const auto textSize = std::min ((std::size_t) length, size - 8);
        std::string_view text (reinterpret_cast<const char*> (bytes + 8), textSize);

        // The framework's strings have always ended the text at a zero byte, and
        // its parser let white space come before the XML declaration.
        text = text.substr (0, text.find ('\0'));
        text.remove_prefix (std::min (text.size(), text.find_first_not_of (" \t\r\n")));

        if (text.empty())
            return std::nullopt;

        return parseDocument (text, keep);
    }
}
