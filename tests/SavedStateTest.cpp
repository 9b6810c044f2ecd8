/*
 * Tests the processor's saved block: a 4-byte "VC2!" tag, a 4-byte little-endian text length, the
 * XML text, and a trailing zero byte. They check the exact layout of a fresh save and that numbers
 * use classic notation under a comma locale. They also check that save, restore, save repeats the
 * text, and that foreign, cut or mangled blocks leave the state alone. Further tests cover missing
 * values falling back to defaults, how the two coefficient lists replace table entries, and that
 * non-finite numbers are skipped per value. A fuzzing test ends by requiring finite audio after
 * any damaged state.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cmath>
#include <locale>

using namespace testing_helpers;

namespace
{
    // This is the coefficient list a default table is expected to save as: 256 copies of "0.7".
    const juce::String seventyPercents = repeated ("0.7", 256);

    // On a parse failure this returns an empty element tagged "unparsable" instead of null, so
    // callers can iterate and compare without checking.
    juce::XmlElement parse (const std::string& text)
    {
        auto xml = juce::parseXML (juce::String (text));
        return xml != nullptr ? *xml : juce::XmlElement ("unparsable");
    }

    // Children are listed in document order, and a child without an id contributes an empty
    // string.
    juce::StringArray paramIds (const juce::XmlElement& root)
    {
        juce::StringArray ids;

        for (auto* child : root.getChildIterator())
            ids.add (child->getStringAttribute ("id"));

        return ids;
    }

    // Copying into std::vector lets EXPECT_EQ compare whole tables and print them on failure.
    std::vector<float> table (const juce::Array<float>& values) { return { values.begin(), values.end() }; }

    // A processor whose parameters and tables are all away from their defaults.
    void moveEverything (TarrowinAudioProcessor& processor)
    {
        setPlain (processor, "width", 1234.5f);
        setPlain (processor, "resonance", 0.9f);
        setPlain (processor, "muteDry", 1.0f);
        setPlain (processor, "numStages", 100.0f);
        setPlain (processor, "pitch", -3.5f);
        processor.randomiseAllpassCoefficients();
    }

    // With no attributes the root tag still gets its trailing space, as in "<Parameters >"; the
    // declaration is followed by one space, just as in a real save.
    juce::String paramsXml (const juce::String& rootTag, const juce::String& children,
                            const juce::String& attributes = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + " " + attributes + ">" + children
             + "</" + rootTag + ">";
    }

    // Commas for decimal points, as a host running in a German or French locale may set.
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
}

TEST (SavedState, FreshProcessorWritesTheDesignedBlock)
{
    TarrowinAudioProcessor processor;
    const auto bytes = stateBytes (processor);

    // The nine bytes are 4 for the tag, 4 for the length and 1 for the trailing zero, so anything
    // larger holds at least one byte of text.
    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "VC2!");
    uint32_t length = 0;
    std::memcpy (&length, bytes.data() + 4, 4);
    // The length counts only the text. For example, a 500-byte block must carry 491. The memcpy
    // reads host order and swapIfBigEndian makes the check hold only when the field is stored
    // little-endian.
    EXPECT_EQ (length, juce::ByteOrder::swapIfBigEndian ((uint32_t) bytes.size() - 9));
    EXPECT_EQ (bytes.back(), 0);

    const auto text = stateText (processor);
    // The saved text must be one line with no embedded NUL, so the trailing zero is the only
    // terminator.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    const std::string opening = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters springACoeffs=\""
                              + seventyPercents.toStdString() + "\" springBCoeffs=\""
                              + seventyPercents.toStdString() + "\"><PARAM id=\"coupling\" value=\"";
    // The tables are written as root attributes ahead of every child, and the first child is
    // coupling.
    EXPECT_EQ (text.substr (0, opening.size()), opening);

    const auto root = parse (text);
    // Children appear sorted by id, whatever order the parameters were declared in.
    EXPECT_EQ (paramIds (root).joinIntoString (","),
               "coupling,damping,densityA,densityB,lfoDepth,lfoRate,muteDry,numStages,pitch,resonance,wet,width");

    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        // Comparing as float matches what the parameter holds, since the attribute is read back as
        // a double.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), plain (processor, id.toRawUTF8())) << id;
    }
}

TEST (SavedState, NumbersAreWrittenInClassicNotationWhateverTheLocale)
{
    // The comma locale is installed before the processor is built and saved, and it is put back
    // straight after saving, before any expectation runs.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));

    TarrowinAudioProcessor processor;
    setPlain (processor, "resonance", 0.8125f);
    processor.springACoeffs.set (0, 0.65f);
    processor.springACoeffs.set (1, 1.0f);
    processor.springACoeffs.set (2, 1.0f / 3.0f);
    processor.springACoeffs.set (3, 0.00001f);
    processor.springACoeffs.set (4, -2.5e7f);
    const auto root = parse (stateText (processor));
    std::locale::global (previous);

    const auto written = root.getStringAttribute ("springACoeffs");
    // The expected text shows six significant digits, with exponent form for very small or very
    // large values. Untouched entries stay 0.7, and every decimal point is a dot despite the
    // locale.
    EXPECT_TRUE (written.startsWith ("0.65 1 0.333333 1e-05 -2.5e+07 0.7 0.7")) << written;
    EXPECT_EQ (root.getStringAttribute ("springBCoeffs"), seventyPercents);

    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), plain (processor, id.toRawUTF8()))
            << id << " written as " << child->getStringAttribute ("value");
    }
}

TEST (SavedState, SaveRestoreSaveGivesTheSameState)
{
    TarrowinAudioProcessor original;
    moveEverything (original);
    const auto first = stateText (original);
    // The copy is restored from the first save's own text, so the save that follows must match it
    // byte for byte.
    const auto block = wrapState (juce::String (first));

    TarrowinAudioProcessor copy;
    copy.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (stateText (copy), first);

    for (const char* id : { "width", "resonance", "muteDry", "numStages", "pitch" })
        EXPECT_EQ (plain (copy, id), plain (original, id)) << id;

    for (int i = 0; i < 256; ++i)
    {
        // The tolerance allows for the six significant digits the tables are written with.
        EXPECT_NEAR (copy.springACoeffs[i], original.springACoeffs[i], 1.0e-6f) << i;
        EXPECT_NEAR (copy.springBCoeffs[i], original.springBCoeffs[i], 1.0e-6f) << i;
    }
}

TEST (SavedState, BlocksThatAreNotOursChangeNothing)
{
    const auto validText = paramsXml ("Parameters", "<PARAM id=\"width\" value=\"9\"/>",
                                      "springACoeffs=\"0.1\" springBCoeffs=\"0.1\"");
    const auto valid = wrapState (validText);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    // This copies the valid block and overwrites bytes 4 to 7 with the given length in host byte
    // order.
    auto withLength = [&] (int32_t length)
    {
        auto bytes = std::vector<char> (validBytes, validBytes + valid.getSize());
        std::memcpy (bytes.data() + 4, &length, 4);
        return bytes;
    };

    struct Case { const char* name; std::vector<char> bytes; };

    // Each case must leave a moved processor's saved bytes unchanged. "other magic" also sets the
    // length to 100, and 30 bytes ends inside the XML declaration.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", std::vector<char> (validBytes, validBytes + 8) },
        { "other magic", [&] { auto b = withLength (100); b[0] = 'W'; return b; }() },
        { "length zero", withLength (0) },
        { "negative length", withLength (-5) },
        { "text cut mid-tag", std::vector<char> (validBytes, validBytes + 30) },
        { "not XML", [] { auto b = wrapState ("this is no xml"); auto* d = static_cast<const char*> (b.getData()); return std::vector<char> (d, d + b.getSize()); }() },
        { "other root", [] { auto b = wrapState (paramsXml ("Settings", "<PARAM id=\"width\" value=\"9\"/>", "springACoeffs=\"0.1\" springBCoeffs=\"0.1\"")); auto* d = static_cast<const char*> (b.getData()); return std::vector<char> (d, d + b.getSize()); }() },
    };

    for (const auto& c : cases)
    {
        TarrowinAudioProcessor processor;
        moveEverything (processor);
        const auto before = stateBytes (processor);

        processor.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (stateBytes (processor), before) << c.name;
    }

    TarrowinAudioProcessor processor;
    const auto before = stateBytes (processor);
    // This is a null pointer with a non-zero size.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateBytes (processor), before) << "no data at all";
}

TEST (SavedState, LengthBeyondTheBytesSuppliedIsCutToThem)
{
    TarrowinAudioProcessor processor;
    auto block = wrapState (paramsXml ("Parameters", "<PARAM id=\"width\" value=\"9\"/>"));
    // 2^30 far exceeds the bytes supplied, yet the width still loads, so the text read stops at
    // the end of the block.
    const int32_t hugeLength = 1 << 30;
    block.copyFrom (&hugeLength, 4, 4);

    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (plain (processor, "width"), 9.0f);
}

TEST (SavedState, LowerCaseRootIsAcceptedAndKept)
{
    TarrowinAudioProcessor processor;
    restore (processor, paramsXml ("parameters", "<PARAM id=\"wet\" value=\"0.25\"/>"));

    EXPECT_EQ (plain (processor, "wet"), 0.25f);
    // The root's case survives into the next save.
    EXPECT_EQ (parse (stateText (processor)).getTagName(), "parameters");
}

TEST (SavedState, MissingParametersOrValuesGoBackToTheirDefaults)
{
    TarrowinAudioProcessor processor;
    moveEverything (processor);
    setPlain (processor, "coupling", 2.0f);

    restore (processor, paramsXml ("Parameters", "<PARAM id=\"coupling\"/><PARAM id=\"wet\" value=\"0.125\"/>"
                                                 "<PARAM id=\"noSuchThing\" value=\"3\"/>"));

    // A child with no value gives coupling its default of 0.2, and parameters absent altogether
    // fall back as well, undoing moveEverything.
    EXPECT_NEAR (plain (processor, "coupling"), 0.2f, 1.0e-6f);
    EXPECT_NEAR (plain (processor, "width"), 500.0f, 1.0e-3f);
    EXPECT_EQ (plain (processor, "muteDry"), 0.0f);
    EXPECT_EQ (plain (processor, "numStages"), 32.0f);
    EXPECT_EQ (plain (processor, "wet"), 0.125f);

    const auto ids = paramIds (parse (stateText (processor)));
    // The count is the twelve parameters plus the unknown noSuchThing child.
    EXPECT_EQ (ids.size(), 13);
    EXPECT_TRUE (ids.contains ("noSuchThing")) << "unknown children travel on with the state";
}

TEST (SavedState, CoefficientListsReplaceOnlyWhatBothListsCover)
{
    const auto firstEntries = [] (int count, float value)
    {
        std::vector<std::pair<int, float>> entries;

        for (int i = 0; i < count; ++i)
            entries.emplace_back (i, value);

        return entries;
    };

    struct Case
    {
        const char* name;
        juce::String attributes;
        std::vector<std::pair<int, float>> expectedA, expectedB; // index, value; others unchanged
    };

    // Only the first min(lengthA, lengthB) entries are replaced, so 300 and 10 numbers replace 10
    // in each table. A single list replaces nothing. An empty token between two spaces reads as 0
    // and still counts as an entry.
    const Case cases[] = {
        { "300 and 10 numbers", "springACoeffs=\"" + repeated ("0.5", 300) + "\" springBCoeffs=\"" + repeated ("0.25", 10) + "\"",
          firstEntries (10, 0.5f), firstEntries (10, 0.25f) },
        { "B without A", "springBCoeffs=\"0.1 0.1\"", {}, {} },
        { "A without B", "springACoeffs=\"0.1 0.1\"", {}, {} },
        { "double space is an empty token", "springACoeffs=\"0.5  0.6\" springBCoeffs=\"0.1 0.2 0.3\"",
          { { 0, 0.5f }, { 1, 0.0f }, { 2, 0.6f } }, { { 0, 0.1f }, { 1, 0.2f }, { 2, 0.3f } } },
        { "exponent notation", "springACoeffs=\"1e-05\" springBCoeffs=\"2.5E+1\"", { { 0, 0.00001f } }, { { 0, 25.0f } } },
        { "words read as zero", "springACoeffs=\"abc\" springBCoeffs=\"0.3\"", { { 0, 0.0f } }, { { 0, 0.3f } } },
    };

    for (const auto& c : cases)
    {
        TarrowinAudioProcessor processor;
        processor.randomiseAllpassCoefficients();
        auto expectedA = table (processor.springACoeffs);
        auto expectedB = table (processor.springBCoeffs);

        // Expectations start from the randomised tables and overwrite only the indices a case says
        // it replaces.
        for (auto [index, value] : c.expectedA) expectedA[(size_t) index] = value;
        for (auto [index, value] : c.expectedB) expectedB[(size_t) index] = value;

        restore (processor, paramsXml ("Parameters", {}, c.attributes));

        EXPECT_EQ (table (processor.springACoeffs), expectedA) << c.name;
        EXPECT_EQ (table (processor.springBCoeffs), expectedB) << c.name;
    }
}

TEST (SavedState, NonFiniteNumbersInAStateAreIgnored)
{
    // "-1e300" is finite as a double but beyond float range, so it counts as non-finite once
    // converted.
    for (const char* word : { "nan", "inf", "-inf", "1e999", "-1e300" })
    {
        TarrowinAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        setPlain (processor, "width", 777.0f);
        const auto widthBefore = plain (processor, "width");
        const auto tableA = table (processor.springACoeffs);
        const auto tableB = table (processor.springBCoeffs);

        const juce::String w (word);
        restore (processor, paramsXml ("Parameters",
                                       "<PARAM id=\"width\" value=\"" + w + "\"/><PARAM id=\"pitch\" value=\"" + w
                                           + "\"/><PARAM id=\"wet\" value=\"0.75\"/>",
                                       "springACoeffs=\"" + w + " 0.5\" springBCoeffs=\"0.25 " + w + "\""));

        EXPECT_EQ (plain (processor, "width"), widthBefore) << word << ": kept its value";
        EXPECT_EQ (plain (processor, "pitch"), 0.0f) << word << ": kept its value";
        EXPECT_EQ (plain (processor, "wet"), 0.75f) << word << ": the rest of the state still loads";
        // Skipping happens per number: A keeps entry 0 but takes 0.5 at entry 1, and B the
        // reverse.
        EXPECT_EQ (processor.springACoeffs[0], tableA[0]) << word;
        EXPECT_EQ (processor.springACoeffs[1], 0.5f) << word;
        EXPECT_EQ (processor.springBCoeffs[0], 0.25f) << word;
        EXPECT_EQ (processor.springBCoeffs[1], tableB[1]) << word;
    }
}

TEST (SavedState, NoStateHoweverMangledCrashesOrPoisonsTheSound)
{
    TarrowinAudioProcessor source;
    moveEverything (source);
    const auto good = stateBytes (source);

    // The fixed seed makes every round reproducible.
    juce::Random rng (20261215);
    juce::AudioBuffer<float> buffer (2, 64);

    for (int round = 0; round < 400; ++round)
    {
        auto bytes = good;
        // Each of 1 to 8 edits replaces one byte with a character from `pieces`, erases one byte,
        // or cuts the block at a random position.
        const int edits = 1 + rng.nextInt (8);

        for (int e = 0; e < edits; ++e)
        {
            const auto at = (size_t) rng.nextInt ((int) bytes.size());
            static const char pieces[] = "<>/=\" .-+e0123456789naif";

            switch (rng.nextInt (3))
            {
                // Subtracting 1 leaves out the string's terminating NUL.
                case 0:  bytes[at] = pieces[rng.nextInt ((int) sizeof (pieces) - 1)]; break;
                case 1:  bytes.erase (bytes.begin() + (long) at); break;
                default: bytes.resize (at); break;
            }

            // Editing stops once the block is empty, so the next position is never drawn from an
            // empty range.
            if (bytes.empty())
                break;
        }

        TarrowinAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        processor.setStateInformation (bytes.data(), (int) bytes.size());

        // Four blocks of noise in [-1, 1) go through the processor, and the first non-finite
        // sample stops the test with its round.
        for (int block = 0; block < 4; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);

            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "round " << round;
        }
    }
}
