#include <gtest/gtest.h>

#include "TestHelpers.h"

#include "processor/CoefficientText.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <random>

using namespace testing_helpers;

namespace
{
    // Every parameter's id, in the table's order.
    const auto parameterIds = []
    {
        std::vector<const char*> ids;

        for (const auto& row : ParameterTable::parameters)
            ids.push_back (row.id);

        return ids;
    }();

    // Values we turned into numbers compare as the parameters hear them; all else as text.
    void expectSameTree (const juce::ValueTree& ours, const juce::ValueTree& framework, const juce::String& where)
    {
        ASSERT_EQ (ours.getType().toString(), framework.getType().toString()) << where;
        ASSERT_EQ (ours.getNumProperties(), framework.getNumProperties()) << where;

        for (int i = 0; i < ours.getNumProperties(); ++i)
        {
            const auto name = ours.getPropertyName (i);
            EXPECT_EQ (name.toString(), framework.getPropertyName (i).toString()) << where;
            const auto& value = ours[name];
            const auto& expected = framework[name];

            if (value.isDouble())
                EXPECT_EQ ((float) value, (float) expected) << where << " " << name.toString();
            else
                EXPECT_EQ (value.toString(), expected.toString()) << where << " " << name.toString();
        }

        ASSERT_EQ (ours.getNumChildren(), framework.getNumChildren()) << where;

        for (int i = 0; i < ours.getNumChildren(); ++i)
            expectSameTree (ours.getChild (i), framework.getChild (i), where + "/" + juce::String (i));
    }

    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };

    // Sets the global locale for one scope, and puts the previous one back even
    // when an assertion leaves the scope early.
    struct GlobalLocale
    {
        explicit GlobalLocale (const std::locale& locale) : previous (std::locale::global (locale)) {}
        ~GlobalLocale() { std::locale::global (previous); }
        const std::locale previous;
    };
}

// The framework's own parser stands in for the old reader here: every text below
// is well-formed and free of what makes that parser misbehave.
TEST (SavedStateFromOutside, WellFormedStatesMeanWhatTheFrameworksReaderMadeOfThem)
{
    const char* const texts[] = {
        "<Parameters note=\"a\tb\nc\r\nd\"><PARAM id=\"wet\" value=\"0.25\"/><Extra x=\"1\t2\" y=\"\n\"/></Parameters>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters e=\"&amp;&lt;&gt;&quot;&apos;&#10;&#x20AC;\xc3\xa9\">"
        "<PARAM id=\"width\" value=\"&#49;234\"/></Parameters>",
        "<!-- before --><?tool?><Parameters>text<![CDATA[<PARAM id=\"wet\" value=\"1\"/>]]>"
        "<!-- <PARAM id=\"wet\" value=\"1\"/> --><PARAM id=\"wet\" value=\"0.75\"/> tail</Parameters> junk",
        "<Parameters><PARAM id=\"width\" value=\" 1234.5\"/><PARAM id=\"wet\" value=\"+0.25\"/>"
        "<PARAM id=\"pitch\" value=\"-3.5abc\"/><PARAM id=\"resonance\" value=\".5\"/><PARAM id=\"damping\" value=\"abc\"/>"
        "<PARAM id=\"lfoRate\" value=\"1e1\"/><PARAM id=\"numStages\" value=\"100.7\"/><PARAM id=\"muteDry\" value=\"1\"/>"
        "<PARAM id=\"densityA\" value=\"\"/><PARAM id=\"lfoDepth\" value=\"0.0512\"/></Parameters>",
        "<Parameters><Knob id=\"wet\" value=\"0.125\"/><PARAM id=\"wet\" value=\"0.375\"/><PARAM id=\"width\" value=\"7\"/>"
        "<PARAM id=\"width\"/><PARAM id=\"Wet\" value=\"0.9\"/><PARAM id=\"nothing\" value=\"abc\"/></Parameters>",
        "<Parameters x='single'><Group a=\"1\"><PARAM id=\"wet\" value=\"0.9\"/></Group></Parameters>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<parameters>\n  <PARAM id=\"coupling\" value=\"1.5\"/>\n"
        "</parameters>\n<trailing/>",
        "<Parameters><PARAM id = 'wet' value = '0.6' /></Parameters>",
        " \r\n\t<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters><PARAM id=\"wet\" value=\"0.7\"/></Parameters>",
    };

    for (const juce::String text : texts)
    {
        TarrowinAudioProcessor ours;
        restore (ours, text);

        TarrowinAudioProcessor framework;
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << text;

        if (xml->getTagName().equalsIgnoreCase ("Parameters"))
            framework.valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));

        for (const char* id : parameterIds)
            EXPECT_EQ (plain (ours, id), plain (framework, id)) << id << " in " << text;

        expectSameTree (ours.valueTreeState.copyState(), framework.valueTreeState.copyState(), text);
    }
}

TEST (SavedStateFromOutside, InputsThatBrokeTheFrameworksReaderAreHandled)
{
    const auto stateWith = [] (const std::string& children, const std::string& attributes)
    {
        return juce::String::fromUTF8 (("<Parameters " + attributes + ">" + children + "</Parameters>").c_str());
    };

    {
        // Not valid UTF-8: the whole state is ignored, as any other unreadable one.
        TarrowinAudioProcessor processor;
        processor.randomiseAllpassCoefficients();
        const auto before = stateBytes (processor);
        std::string text = "<Parameters springACoeffs=\"0.5 \xff 0.5\" springBCoeffs=\"0.5 0.5\"><PARAM id=\"wet\" value=\"0.25\"/></Parameters>";
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (uint32_t) text.size();
        block.append (&length, 4);
        block.append (text.data(), text.size());
        block.append ("", 1);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (stateBytes (processor), before);

        // Text that ends inside a multi-byte character.
        const std::string cut = "<Parameters><PARAM id=\"wet\" value=\"0.25\xe2\x82";
        block.setSize (0);
        block.append ("VC2!", 4);
        const auto cutLength = (uint32_t) cut.size();
        block.append (&cutLength, 4);
        block.append (cut.data(), cut.size());
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (stateBytes (processor), before);
    }

    {
        // A processing instruction inside element text once made the framework's parser spin for ever.
        TarrowinAudioProcessor processor;
        restore (processor, stateWith ("<PARAM id=\"wet\" value=\"0.25\">x<?p?>y</PARAM>", ""));
        EXPECT_EQ (plain (processor, "wet"), 0.25f);
    }

    {
        // Exponents of ten digits and more overflowed the framework's number reader.
        TarrowinAudioProcessor processor;
        setPlain (processor, "width", 777.0f);
        const auto width = plain (processor, "width");
        const float tableA0 = processor.springACoeffs[0];
        restore (processor, stateWith ("<PARAM id=\"width\" value=\"1e1234567890\"/><PARAM id=\"wet\" value=\"5e-99999999999\"/>",
                                       "springACoeffs=\"1e99999999999 1e-99999999999\" springBCoeffs=\"-1e1234567890 2e0000000000000000001\""));
        EXPECT_EQ (plain (processor, "width"), width) << "an infinite value is ignored";
        EXPECT_EQ (plain (processor, "wet"), 0.0f);
        EXPECT_EQ (processor.springACoeffs[0], tableA0);
        EXPECT_EQ (processor.springACoeffs[1], 0.0f);
        EXPECT_EQ (processor.springBCoeffs[0], 0.7f);
        EXPECT_EQ (processor.springBCoeffs[1], 20.0f);
    }
}

// Restoring goes through the parameters' normalised form, which may move a value
// by a unit in the last place, so a second save need not repeat the first; what
// must hold is that it writes what the framework's reader made it write.
TEST (SavedStateFromOutside, OwnStatesRestoreToTheSameBytesAsWithTheFrameworksReader)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);

    for (const bool commas : { false, true })
    {
        const GlobalLocale locale (commas ? std::locale (std::locale::classic(), new CommaDecimals)
                                          : std::locale::classic());

        for (int round = 0; round < 100; ++round)
        {
            TarrowinAudioProcessor original;
            original.randomiseAllpassCoefficients();

            for (const char* id : parameterIds)
                parameter (original, id).setValueNotifyingHost (position (random));

            const auto text = juce::String::fromUTF8 (stateText (original).c_str());

            TarrowinAudioProcessor ours;
            restore (ours, text);

            TarrowinAudioProcessor framework;
            const auto xml = juce::parseXML (text);
            ASSERT_NE (xml, nullptr);
            framework.valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
            CoefficientText::read (xml->getStringAttribute ("springACoeffs").toStdString(),
                                   xml->getStringAttribute ("springBCoeffs").toStdString(),
                                   framework.springACoeffs, framework.springBCoeffs);

            ASSERT_EQ (stateText (ours), stateText (framework)) << (commas ? "decimal commas" : "classic");
        }
    }
}

// A state bloated with 100,000 attributes and 60,000 children nothing reads once
// took the framework's trees half a minute to restore and save, and every save
// wrote the bloat back. Placed before the parameters and tables, the bloat must
// not crowd them out; what is saved keeps only the first thousand unknown entries.
TEST (SavedStateFromOutside, ABloatedStateBringsBackItsSoundAndSavesOnlyTheFirstUnknownEntries)
{
    TarrowinAudioProcessor original;
    original.randomiseAllpassCoefficients();

    for (const char* id : parameterIds)
        parameter (original, id).setValueNotifyingHost (0.3f);

    const auto text = stateText (original);
    const auto afterRootTag = text.find ("<Parameters") + std::string ("<Parameters").size();
    const auto firstChild = text.find ("<PARAM");

    std::string attributes, children, firstThousand;

    for (int i = 0; i < 100000; ++i)
    {
        const auto attribute = " x" + std::to_string (i) + "=\"1\"";
        attributes += attribute;

        if (i < 60000)
            children += "<PARAM id=\"extra" + std::to_string (i) + "\" value=\"0.5\"/>";

        if (i < 1000)
            firstThousand += attribute;
    }

    auto bloated = text;
    bloated.insert (firstChild, children);
    bloated.insert (afterRootTag, attributes);

    TarrowinAudioProcessor copy;
    restore (copy, juce::String::fromUTF8 (bloated.c_str()));

    auto expected = text;
    expected.insert (afterRootTag, firstThousand);
    const auto saved = stateText (copy);
    EXPECT_TRUE (saved == expected) << "saved " << saved.size() << " bytes, expected " << expected.size()
                                    << "; they differ from byte " << std::mismatch (saved.begin(), saved.end(), expected.begin(), expected.end()).first - saved.begin();

    TarrowinAudioProcessor again;
    restore (again, juce::String::fromUTF8 (expected.c_str()));
    EXPECT_TRUE (stateText (again) == expected) << "what was kept restores to the same bytes";
}

// The framework ties a parameter to the last child of the root carrying its id,
// whatever its tag, and applies the default when that child has no value. A
// state repeating an id means that however many unknown entries it holds: the
// reader keeps only the first thousand of those, and must not fall back on an
// earlier child that the framework, keeping everything, passes over.
TEST (SavedStateFromOutside, ARepeatedIdTakesTheValueTheFrameworkBindsHoweverManyUnknownEntries)
{
    const std::string earlier = "<PARAM id=\"wet\" value=\"0.25\"/><PARAM id=\"width\" value=\"1500\"/>";
    const std::string later = "<PARAM id=\"wet\" value=\"0.75\"/><Knob id=\"width\"/>";
    std::string unknown;

    for (int i = 0; i < 2000; ++i)
        unknown += "<Extra n=\"" + std::to_string (i) + "\"/>";

    const std::string texts[] = {
        "<Parameters>" + earlier + later + "</Parameters>",
        "<Parameters>" + unknown + earlier + later + "</Parameters>",
        "<Parameters>" + earlier + unknown + later + "</Parameters>",
        "<Parameters>" + earlier + later + unknown + "</Parameters>",
    };

    for (const auto& text : texts)
    {
        const auto where = juce::String (text.substr (0, 60)) + "...";
        TarrowinAudioProcessor ours;
        restore (ours, text);

        TarrowinAudioProcessor framework;
        const auto xml = juce::parseXML (juce::String (text));
        ASSERT_NE (xml, nullptr);
        framework.valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));

        EXPECT_EQ (plain (ours, "wet"), plain (framework, "wet")) << where;
        EXPECT_EQ (plain (ours, "width"), plain (framework, "width")) << where;
        EXPECT_NEAR (plain (ours, "wet"), 0.75f, 1.0e-6f) << where;
        EXPECT_NEAR (plain (ours, "width"), 500.0f, 1.0e-3f) << where << ": the last child, without a value, gives the default";
    }
}

// Millions of names would take the parser seconds; such a state is refused whole.
TEST (SavedStateFromOutside, AStateOfMoreThan400000ElementsAndAttributesChangesNothing)
{
    TarrowinAudioProcessor processor;
    processor.randomiseAllpassCoefficients();
    setPlain (processor, "wet", 0.25f);
    const auto before = stateBytes (processor);

    TarrowinAudioProcessor source;
    setPlain (source, "wet", 0.75f);
    auto text = stateText (source);
    std::string many;

    for (int i = 0; i < 400000; ++i)
        many += "<e/>";

    text.insert (text.rfind ("</Parameters>"), many);
    restore (processor, juce::String::fromUTF8 (text.c_str()));
    EXPECT_EQ (stateBytes (processor), before);
}
