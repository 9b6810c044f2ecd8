#include "processor/StateReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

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
        // refuses it anyway.
        std::string keepWhitespaceInAttributeValues (std::string_view text)
        {
            std::string out;
            out.reserve (text.size() + text.size() / 8);
            std::size_t i = 0;

            const auto copyThrough = [&] (std::string_view terminator)
            {
                const auto found = text.find (terminator, i);
                const auto stop = found == std::string_view::npos ? text.size() : found + terminator.size();
                out.append (text.substr (i, stop - i));
                i = stop;
            };

            const auto startsWith = [&] (std::string_view prefix) { return text.substr (i, prefix.size()) == prefix; };

            while (i < text.size())
            {
                if (text[i] != '<')                 { out += text[i++]; continue; }
                if (startsWith ("<!--"))            { copyThrough ("-->"); continue; }
                if (startsWith ("<?"))              { copyThrough ("?>"); continue; }
                if (startsWith ("<![CDATA["))       { copyThrough ("]]>"); continue; }
                if (startsWith ("<!") || startsWith ("</")) { copyThrough (">"); continue; }

                // A start tag: '>' ends it unless it stands inside a quoted value.
                char quote = 0;

                while (i < text.size())
                {
                    const char c = text[i++];

                    if (quote != 0 && (c == '\t' || c == '\n' || c == '\r'))
                    {
                        out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
                        continue;
                    }

                    out += c;

                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                    {
                        quote = c;
                    }
                    else if (c == '>')
                    {
                        break;
                    }
                }
            }

            return out;
        }

        // Collects the element tree while expat reads; stops expat as soon as the
        // root element is complete, or when the document is not one to read.
        struct TreeBuilder
        {
            XML_Parser parser = nullptr;
            std::optional<Element> root;
            std::vector<Element*> openElements; // root first; only the last one grows
            bool rootComplete = false;
            bool refused = false;

            // Once stopped, expat may still report an empty element's end: not ours to see.
            bool stopped() const noexcept { return refused || rootComplete; }

            void refuse()
            {
                refused = true;
                XML_StopParser (parser, XML_FALSE);
            }

            static void XMLCALL start (void* userData, const XML_Char* name, const XML_Char** attributes)
            {
                auto& self = *static_cast<TreeBuilder*> (userData);

                if (self.stopped())
                    return;

                if (self.openElements.size() >= (std::size_t) maxDepth)
                    return self.refuse();

                Element element;
                element.tag = name;

                for (int i = 0; attributes[i] != nullptr; i += 2)
                    element.attributes.push_back ({ attributes[i], attributes[i + 1] });

                if (self.openElements.empty())
                {
                    self.root = std::move (element);
                    self.openElements.push_back (&*self.root);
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

        std::optional<Element> parseDocument (std::string_view text)
        {
            const auto prepared = keepWhitespaceInAttributeValues (text);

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
            XML_SetUserData (parser.get(), &builder);
            XML_SetElementHandler (parser.get(), &TreeBuilder::start, &TreeBuilder::end);
            XML_SetStartDoctypeDeclHandler (parser.get(), &TreeBuilder::doctype);

            XML_Parse (parser.get(), prepared.data(), (int) prepared.size(), XML_TRUE);

            if (! builder.rootComplete || builder.refused)
                return std::nullopt;

            return std::move (builder.root);
        }
    }

    std::optional<Element> readBlock (const void* data, std::size_t size)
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

        return parseDocument (text);
    }
}
