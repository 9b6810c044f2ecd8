#include <gtest/gtest.h>

#include "processor/NumberReading.h"
#include "processor/StateReader.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    std::string block (const std::string& text)
    {
        const auto length = (uint32_t) text.size();
        std::string bytes = "VC2!";
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((length >> shift) & 0xff);
        return bytes + text + '\0';
    }

    std::optional<StateReader::Element> read (const std::string& text)
    {
        const auto bytes = block (text);
        return StateReader::readBlock (bytes.data(), bytes.size());
    }

    uint64_t bitsOf (double value)
    {
        if (std::isnan (value))
            return 0x7ff8000000000000ull; // one NaN is as good as another

        uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // What the framework reads, for texts it can read without undefined behaviour.
    double frameworkReads (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size()).getDoubleValue();
    }
}

TEST (NumberReading, ReadsEveryNumberTheWayTheFrameworkDoes)
{
    const char* texts[] = {
        "0.7", "0.65", "1", "-2.5e+07", "1e-05", "2.5E+1", "500.0", "0.649999976158142", "+0.25", "-0",
        "-0.0", "0", ".5", "-.5", "5.", ".", "-", "+", "+-1", "--1", "", " ", "  \t\n0.5", "0.5abc",
        "abc", "1.5.3", "1e", "1e+", "1e-", "e5", "-e5", "0e5", "-0e5", "nan", "NaN", "-nan", "nanx",
        "na", "inf", "-INF", "infinity", "in", "1e308", "1e309", "1e310", "-1e400", "1e-307", "1e-308",
        "1e-309", "1e-400", "4e-320", "100000e-309", "0.00001e313",
        "123456789012345678", "0.000000000001234", "123456789.123456789", "000000000000000000000000123.5",
        "1234567890123456.78e-5", "0.000000000000000001e30", "1e000000005", "3.4028236e38", "-3.4028236e38", "1.17549435e-38", "1e999999999",
        "1e-999999999", "7\xc2\xa0", "\xc2\xa0" "7", "0e888", "-0e999", "0e-999", ".0e999", "0.e999",
    };

    for (const std::string text : texts)
        EXPECT_EQ (bitsOf (NumberReading::read (text)), bitsOf (frameworkReads (text))) << '"' << text << '"';
}

TEST (NumberReading, AgreesWithTheFrameworkOnRandomNumberLikeTexts)
{
    std::mt19937 random (20261215);
    const std::string alphabet = " \t+-.0123456789eEnaifx";

    for (int round = 0; round < 20000; ++round)
    {
        std::string text;
        const auto length = random() % 24;
        int exponentDigitsInARow = 0;

        for (size_t i = 0; i < length; ++i)
        {
            const char c = alphabet[random() % alphabet.size()];

            // Nine digits in a row at most: ten overflow the framework's exponent.
            exponentDigitsInARow = (c >= '0' && c <= '9') ? exponentDigitsInARow + 1 : 0;

            if (exponentDigitsInARow > 9)
                continue;

            text += c;
        }

        ASSERT_EQ (bitsOf (NumberReading::read (text)), bitsOf (frameworkReads (text))) << '"' << text << '"';
    }
}

// Where the framework rounded after eighteen digits, or had undefined behaviour.
TEST (NumberReading, LongNumbersAndExponentsMeanWhatTheySay)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case { std::string text; double expected; };

    const Case cases[] = {
        { "123456789012345678901234567890", 123456789012345678901234567890.0 },
        { "0.0000000000000000001234", 0.0000000000000000001234 },
        { "1234567890.123456789012345", 1234567890.123456789012345 },
        { "12345678901234567890e-5", 123456789012345.67890 },
        { "0.000000000000000000000000001e30", 1000.0 },
        { "0.0013105177786201239", 0.0013105177786201239 },
        { "1e1234567890", infinity },
        { "-1e99999999999999999999999999", -infinity },
        { "1e-1234567890", 0.0 },
        { "0.5 1e-99999999999999999999", 0.5 },
        { "2e00000000000000000000000001", 20.0 },
        { "1" + std::string (2000, '0'), infinity },
        { "0." + std::string (2000, '0') + "1", 0.0 },
        { "-0." + std::string (2000, '0') + "1", -0.0 },
        { std::string (400, '1') + "e", infinity },
        { "1" + std::string (400, '0') + "e-390", 1.0e10 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (NumberReading::read (c.text)), bitsOf (c.expected)) << c.text.substr (0, 40);
}

TEST (StateReader, ReadsTheElementTreeOfAWellFormedState)
{
    const auto root = read ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- a comment --><?tool x?>"
                            "<Parameters a=\"1 &amp; &lt;2&gt; &quot;q&quot; &apos;\" b='single \"quoted\"'"
                            " c=\"&#10;&#x20AC;\xc3\xa9\" d = \"spaced\">"
                            "text<![CDATA[<not an element/>]]><?pi inside?><!-- <x/> -->"
                            "<PARAM id=\"wet\" value=\"0.5\"/><Other><Deeper k=\"v\"/></Other>"
                            "</Parameters> trailing words are never looked at <");

    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->tag, "Parameters");
    ASSERT_EQ (root->attributes.size(), 4u);
    EXPECT_EQ (root->attributes[0].name, "a");
    EXPECT_EQ (root->attributes[0].value, "1 & <2> \"q\" '");
    EXPECT_EQ (root->attributes[1].value, "single \"quoted\"");
    EXPECT_EQ (root->attributes[2].value, "\n\xe2\x82\xac\xc3\xa9");
    EXPECT_EQ (root->attributes[3].name, "d");
    ASSERT_EQ (root->children.size(), 2u);
    EXPECT_EQ (root->children[0].tag, "PARAM");
    EXPECT_EQ (*root->children[0].findAttribute ("value"), "0.5");
    EXPECT_EQ (root->children[1].children.at (0).attributes.at (0).value, "v");
}

TEST (StateReader, KeepsTabsAndLineBreaksWrittenInsideAttributeValues)
{
    // The framework's parser has always kept them; an XML parser would make them spaces.
    const auto root = read ("<Parameters x=\"a\tb\nc\r\nd\" y='\t' z=\"&#9;>\"><PARAM note=\"1\n2\"/>"
                            "<!-- \"\t\" --></Parameters>");

    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (*root->findAttribute ("x"), "a\tb\nc\r\nd");
    EXPECT_EQ (*root->findAttribute ("y"), "\t");
    EXPECT_EQ (*root->findAttribute ("z"), "\t>");
    EXPECT_EQ (*root->children.at (0).findAttribute ("note"), "1\n2");
}

TEST (StateReader, RefusesTextThatIsNotOneWellFormedUtf8Element)
{
    struct Case { const char* name; std::string text; };

    const Case cases[] = {
        { "byte that is not UTF-8 between numbers", "<Parameters springACoeffs=\"0.7 \xff 0.7\"/>" },
        { "cut inside a multi-byte character", "<Parameters a=\"\xe2\x82\"/>" },
        { "multi-byte character cut at the very end", "<Parameters a=\"\xe2\x82" },
        { "overlong encoding", "<Parameters a=\"\xc0\xaf\"/>" },
        { "encoded surrogate", "<Parameters a=\"\xed\xa0\x80\"/>" },
        { "unclosed root", "<Parameters><PARAM id=\"wet\" value=\"0.5\"/>" },
        { "mismatched end tag", "<Parameters><PARAM></Param></Parameters>" },
        { "duplicate attribute", "<Parameters a=\"1\" a=\"2\"/>" },
        { "unquoted attribute", "<Parameters a=1/>" },
        { "unknown entity", "<Parameters a=\"&nbsp;\"/>" },
        { "reference to a control character", "<Parameters a=\"&#1;\"/>" },
        { "document type with entities", "<!DOCTYPE p [<!ENTITY e \"x\">]><Parameters a=\"&e;\"/>" },
        { "no element at all", "<!-- nothing -->" },
        { "only a zero byte", std::string (1, '\0') + "<Parameters/>" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (read (c.text).has_value()) << c.name;

    const auto nested = [] (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    };

    EXPECT_TRUE (read (nested (StateReader::maxDepth)).has_value());
    EXPECT_FALSE (read (nested (StateReader::maxDepth + 1)).has_value()) << "one level too deep";
}

TEST (StateReader, ReadsWhatTheFrameworksParserCouldNot)
{
    // A processing instruction in element text hung the framework's parser for good.
    const auto instruction = read ("<Parameters><a>x<?p?>y</a></Parameters>");
    ASSERT_TRUE (instruction.has_value());
    EXPECT_EQ (instruction->children.at (0).tag, "a");

    // Declared encodings are not believed: a state's text is UTF-8.
    const auto latin = read ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Parameters a=\"\xc3\xa9\"/>");
    ASSERT_TRUE (latin.has_value());
    EXPECT_EQ (*latin->findAttribute ("a"), "\xc3\xa9");

    // The text ends at its first zero byte, as it always has.
    const auto cut = read (std::string ("<Parameters a=\"1\"/>\0garbage", 27));
    ASSERT_TRUE (cut.has_value());
    EXPECT_EQ (*cut->findAttribute ("a"), "1");
}

namespace
{
    // A tree in one line: tag{name=value,...}[children], or "refused".
    std::string describe (const std::optional<StateReader::Element>& element)
    {
        if (! element.has_value())
            return "refused";

        std::string text = element->tag + "{";

        for (const auto& attribute : element->attributes)
            text += attribute.name + "=" + attribute.value + (&attribute == &element->attributes.back() ? "" : ",");

        text += "}[";

        for (const auto& child : element->children)
            text += describe (child);

        return text + "]";
    }
}

// A state bloated with entries nothing reads (another program's, or crafted)
// must not crowd out what the processor reads, and must not be kept whole: the
// framework's trees slow down with every entry they hold.
TEST (StateReader, KeepsWhatIsReadAndOnlyTheFirstOfEverythingElse)
{
    struct Case
    {
        const char* name;
        std::size_t otherEntries, otherBytes, maxEntries;
        std::string text, expected;
    };

    const std::string deep = [] { std::string t; for (int i = 0; i < 64; ++i) t += "<a>"; for (int i = 0; i < 64; ++i) t += "</a>"; return t; }();

    const Case cases[] = {
        { "named root attributes and the parameters' children are kept wherever they stand", 3, 1000, 1000,
          "<Parameters x1=\"1\" x2=\"2\" x3=\"3\" x4=\"4\" springACoeffs=\"0.5\" springBCoeffs=\"0.6\"><Extra/>"
          "<PARAM id=\"wet\" value=\"0.5\" note=\"n\"/><PARAM id=\"width\" value=\"9\"/></Parameters>",
          "Parameters{x1=1,x2=2,x3=3,springACoeffs=0.5,springBCoeffs=0.6}[PARAM{id=wet,value=0.5}[]PARAM{id=width,value=9}[]]" },
        { "the last child with an id is kept, an earlier one is one more entry like any other", 3, 1000, 1000,
          "<Parameters><PARAM id=\"wet\" value=\"1\"/><PARAM id=\"wet\" value=\"2\"/><PARAM id=\"wet\" value=\"3\"/></Parameters>",
          "Parameters{}[PARAM{id=wet,value=1}[]PARAM{id=wet,value=3}[]]" },
        { "an earlier child with an id that is left out gives its place to the last one", 0, 1000, 1000,
          "<Parameters><PARAM id=\"wet\" value=\"1\"/><Extra/><Knob id=\"wet\" value=\"2\" note=\"n\"><a/></Knob>"
          "<PARAM id=\"width\" value=\"9\"/></Parameters>",
          "Parameters{}[Knob{id=wet,value=2}[]PARAM{id=width,value=9}[]]" },
        { "an id only counts on a child of the root", 0, 1000, 1000,
          "<Parameters><Group><PARAM id=\"wet\" value=\"1\"/></Group><PARAM id=\"wet\" value=\"2\"/></Parameters>",
          "Parameters{}[PARAM{id=wet,value=2}[]]" },
        { "an element left out takes all it holds, and nothing after the first left out is kept", 3, 1000, 1000,
          "<Parameters><Extra a=\"1\"><Deep b=\"2\"/></Extra><s/><PARAM id=\"width\" value=\"9\"/></Parameters>",
          "Parameters{}[Extra{a=1}[Deep{}[]]PARAM{id=width,value=9}[]]" },
        { "the bytes are bounded too", 1000, 10, 1000,
          "<Parameters long=\"0123456789\" s=\"1\"><t/></Parameters>", "Parameters{}[]" },
        { "what is left out is still read: too deep is refused", 0, 0, 1000,
          "<Parameters>" + deep + "</Parameters>", "refused" },
        { "what is left out is still read: not well-formed is refused", 0, 0, 1000,
          "<Parameters><a b=\"<\"/></Parameters>", "refused" },
        { "as many elements and attributes as allowed", 1000, 1000, 5,
          "<Parameters a=\"1\" b=\"2\"><c/><d/></Parameters>", "Parameters{a=1,b=2}[c{}[]d{}[]]" },
        { "one more is not read at all", 1000, 1000, 4,
          "<Parameters a=\"1\" b=\"2\"><c/><d/></Parameters>", "refused" },
    };

    for (const auto& c : cases)
    {
        StateReader::Keep keep;
        keep.rootAttributes = { "springACoeffs", "springBCoeffs" };
        keep.childIds = { "wet", "width" };
        keep.otherEntries = c.otherEntries;
        keep.otherBytes = c.otherBytes;
        keep.maxEntries = c.maxEntries;

        const auto bytes = block (c.text);
        EXPECT_EQ (describe (StateReader::readBlock (bytes.data(), bytes.size(), keep)), c.expected) << c.name;
    }
}
