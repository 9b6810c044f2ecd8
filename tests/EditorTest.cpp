#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "editor/EditorLayout.h"
#include "editor/TarrowinAudioProcessorEditor.h"

#include <functional>
#include <malloc.h>

using namespace testing_helpers;
using Rect = juce::Rectangle<int>;

namespace
{
    // The editor's children, back to front, are the controls in this order.
    const char* const childParameters[] = { "width", "resonance", "coupling", "damping", "lfoRate", "lfoDepth",
                                            "wet", "densityA", "densityB", "numStages", "pitch" };
    constexpr int randomAllpassIndex = 11;
    constexpr int wetOnlyIndex = 12;

    struct OpenEditor
    {
        explicit OpenEditor (TarrowinAudioProcessor& processor)
            : editor (dynamic_cast<TarrowinAudioProcessorEditor*> (processor.createEditor())) {}

        juce::Slider& slider (const char* id)
        {
            for (int i = 0; i < 11; ++i)
                if (juce::String (childParameters[i]) == id)
                    return *dynamic_cast<juce::Slider*> (editor->getChildComponent (i));

            throw std::logic_error ("no slider for this parameter");
        }

        juce::Button& button (int index) { return *dynamic_cast<juce::Button*> (editor->getChildComponent (index)); }

        Rect bounds (int index) { return editor->getChildComponent (index)->getBounds(); }

        std::unique_ptr<TarrowinAudioProcessorEditor> editor;
    };

    // The design's layout at 620 x 320, child by child.
    const Rect designedBounds[] = {
        { 17, 97, 114, 91 }, { 135, 97, 114, 91 }, { 253, 97, 114, 91 }, { 371, 97, 114, 91 },
        { 17, 212, 114, 91 }, { 135, 212, 114, 91 }, { 253, 212, 114, 91 }, { 371, 212, 114, 91 },
        { 489, 212, 114, 91 }, { 427, 45, 176, 24 }, { 427, 17, 176, 24 }, { 487, 125, 118, 40 },
        { 487, 75, 118, 40 },
    };
}

TEST (Editor, ControlsSitWhereTheDesignPutsThem)
{
    TarrowinAudioProcessor processor;
    OpenEditor open (processor);
    ASSERT_EQ (open.editor->getNumChildComponents(), 13);
    EXPECT_EQ (open.editor->getWidth(), 620);
    EXPECT_EQ (open.editor->getHeight(), 320);

    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (open.bounds (i), designedBounds[i]) << "child " << i;

    EXPECT_EQ (open.button (randomAllpassIndex).getButtonText(), "Random Allpass");
    EXPECT_EQ (open.button (wetOnlyIndex).getButtonText(), "Wet Only");
    EXPECT_NE (dynamic_cast<juce::ToggleButton*> (&open.button (wetOnlyIndex)), nullptr);

    // Caption boxes follow their controls.
    using EditorLayout::captionAbove;
    using EditorLayout::captionLeft;
    EXPECT_EQ (captionAbove (open.bounds (0)), Rect (17, 79, 114, 18));
    EXPECT_EQ (captionAbove (open.bounds (3)), Rect (371, 79, 114, 18));
    EXPECT_EQ (captionAbove (open.bounds (4)), Rect (17, 194, 114, 18));
    EXPECT_EQ (captionAbove (open.bounds (8)), Rect (489, 194, 114, 18));
    EXPECT_EQ (captionLeft (open.bounds (10)), Rect (342, 17, 80, 24));
    EXPECT_EQ (captionLeft (open.bounds (9)), Rect (342, 45, 80, 24));
}

TEST (Editor, LayoutHoldsAtOtherSizes)
{
    struct Case
    {
        int w, h;
        Rect pitch, width, wetOnly, randomAllpass, densityB;
    };

    const Case cases[] = {
        // Everything collapses to the margin.
        { 20, 10, { 17, 17, 0, 0 }, { 17, 17, 0, 0 }, { 15, 15, 0, 0 }, { 15, 15, 0, 0 }, { 17, 17, 0, 0 } },
        // A = 330: no right column; C = 66; B - T = 110 splits 55 / 55.
        { 360, 200, { 347, 17, 0, 24 }, { 17, 97, 62, 31 }, { 279, 75, 66, 40 }, { 279, 125, 66, 5 },
          { 281, 152, 62, 31 } },
        // A = 450: right column 100 wide; B - T = 151 splits 75 / 76 (row 2 takes the odd pixel).
        { 480, 241, { 367, 17, 96, 24 }, { 17, 97, 86, 51 }, { 375, 75, 90, 40 }, { 375, 125, 90, 25 },
          { 377, 172, 86, 52 } },
        // A = 593: C = 118 leaves 3 pixels empty at the right; the rows get no height at all.
        { 623, 70, { 430, 17, 176, 24 }, { 17, 57, 114, 0 }, { 487, 55, 118, 0 }, { 487, 55, 118, 0 },
          { 489, 57, 114, 0 } },
    };

    TarrowinAudioProcessor processor;
    OpenEditor open (processor);

    for (const auto& c : cases)
    {
        open.editor->setSize (c.w, c.h);
        const auto size = std::to_string (c.w) + " x " + std::to_string (c.h);
        EXPECT_EQ (open.bounds (10), c.pitch) << size;
        EXPECT_EQ (open.bounds (0), c.width) << size;
        EXPECT_EQ (open.bounds (wetOnlyIndex), c.wetOnly) << size;
        EXPECT_EQ (open.bounds (randomAllpassIndex), c.randomAllpass) << size;
        EXPECT_EQ (open.bounds (8), c.densityB) << size;
    }
}

TEST (Editor, ControlsAndParametersFollowEachOther)
{
    TarrowinAudioProcessor processor;
    OpenEditor open (processor);

    struct Case { const char* id; double moved; float hostValue; };

    for (const auto c : { Case { "width", 2000.0, 750.0f }, Case { "resonance", 1.0, 0.3f },
                          Case { "coupling", 2.5, 1.0f }, Case { "damping", 0.9, 0.1f },
                          Case { "lfoRate", 10.0, 50.0f }, Case { "lfoDepth", 12.34, 3.21f },
                          Case { "wet", 0.25, 0.75f }, Case { "densityA", 400.0, 60.0f },
                          Case { "densityB", 999.0, 70.0f }, Case { "numStages", 200.0, 7.0f },
                          Case { "pitch", -7.5, 3.25f } })
    {
        auto& slider = open.slider (c.id);
        const auto& range = parameter (processor, c.id).getNormalisableRange();

        EXPECT_EQ (slider.getMinimum(), range.start) << c.id;
        EXPECT_EQ (slider.getMaximum(), range.end) << c.id;

        slider.setValue (c.moved, juce::sendNotificationSync);
        EXPECT_NEAR (plain (processor, c.id), c.moved, std::abs (c.moved) * 1.0e-5) << c.id << ": control to parameter";

        setPlain (processor, c.id, c.hostValue);
        EXPECT_NEAR (slider.getValue(), c.hostValue, std::abs (c.hostValue) * 1.0e-5) << c.id << ": parameter to control";

        ASSERT_TRUE (slider.isDoubleClickReturnEnabled()) << c.id;
        slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationSync);
        const auto defaultValue = range.convertFrom0to1 (parameter (processor, c.id).getDefaultValue());
        EXPECT_NEAR (plain (processor, c.id), defaultValue, std::abs (defaultValue) * 1.0e-5 + 1.0e-6)
            << c.id << ": double-click returns the default";
    }

    auto& wetOnly = open.button (wetOnlyIndex);
    wetOnly.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plain (processor, "muteDry"), 1.0f);
    wetOnly.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (plain (processor, "muteDry"), 0.0f);
    setPlain (processor, "muteDry", 1.0f);
    EXPECT_TRUE (wetOnly.getToggleState());
}

TEST (Editor, RandomAllpassRegeneratesTablesAndTouchesNoParameter)
{
    TarrowinAudioProcessor processor;
    OpenEditor open (processor);
    const auto before = stateText (processor);
    const auto parametersBefore = juce::parseXML (juce::String (before));

    open.button (randomAllpassIndex).onClick();

    const auto after = juce::parseXML (juce::String (stateText (processor)));
    EXPECT_NE (after->getStringAttribute ("springACoeffs"), parametersBefore->getStringAttribute ("springACoeffs"));
    EXPECT_GE (processor.springACoeffs[0], 0.63f);

    after->removeAttribute ("springACoeffs");
    after->removeAttribute ("springBCoeffs");
    parametersBefore->removeAttribute ("springACoeffs");
    parametersBefore->removeAttribute ("springBCoeffs");
    EXPECT_TRUE (after->isEquivalentTo (parametersBefore.get(), false));
}

TEST (Editor, OpeningAndClosingChangesNothingAndLeaksNothing)
{
    TarrowinAudioProcessor processor;
    setPlain (processor, "width", 4321.0f);
    setPlain (processor, "numStages", 99.0f);
    processor.randomiseAllpassCoefficients();
    const auto before = stateText (processor);

    // The controls post messages as they come and go; in a running app the message
    // loop delivers them between two user actions. So each editor is opened and
    // closed in a turn of the framework's own loop, and the heap is measured at
    // turns where everything posted before has been delivered.
    constexpr int warmUp = 200; // the framework's glyph and image caches settle here
    constexpr int measured = 200;
    size_t heapBefore = 0, heapAfter = 0;
    int turn = 0;

    // JUCE 8's callAsync moves from what it is given, so it gets a fresh lambda each time.
    std::function<void()> nextTurn;
    const auto postNextTurn = [&nextTurn] { juce::MessageManager::callAsync ([&nextTurn] { nextTurn(); }); };

    nextTurn = [&]
    {
        if (turn == warmUp)
            heapBefore = mallinfo2().uordblks;

        if (turn == warmUp + measured)
        {
            heapAfter = mallinfo2().uordblks;
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        {
            OpenEditor open (processor);
            const auto image = open.editor->createComponentSnapshot (open.editor->getLocalBounds());
        }

        ++turn;
        postNextTurn();
    };

    // The framework's loop cannot be restarted once stopped: this is the only test
    // that runs it, and later tests in the same process never wait for a message.
    postNextTurn();
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_EQ (turn, warmUp + measured);
    EXPECT_EQ (stateText (processor), before);
    // Less than a quarter of a kilobyte an editor: an editor leaks several kilobytes
    // of components and attachments when it leaks at all, while the timer thread's
    // messages, which arrive whenever it runs, can leave the message queue's array
    // larger at the last turn than at the first (800 bytes beyond 16 KB was seen
    // under emulation on a loaded machine).
    EXPECT_LT ((long long) heapAfter - (long long) heapBefore, (long long) measured * 256)
        << measured << " editors should leave no memory behind";
}

TEST (Editor, PaintsCyanBackgroundTitleAndCaptions)
{
    TarrowinAudioProcessor processor;
    OpenEditor open (processor);
    const auto image = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 620);
    ASSERT_EQ (image.getHeight(), 320);

    const auto cyan = juce::Colour (0xff00ffff);
    const auto countWhere = [&image] (Rect area, auto predicate)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    };

    const auto isWhite = [] (juce::Colour c) { return c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240; };
    const auto isDark = [] (juce::Colour c) { return c.getBrightness() < 0.3f; };

    // Background: the margins and the empty space under the title.
    for (auto p : { juce::Point<int> (2, 2), juce::Point<int> (617, 317), juce::Point<int> (5, 160), juce::Point<int> (360, 60) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), cyan.getARGB()) << p.toString();

    // The title is white, inside its box and nowhere to the left of it.
    EXPECT_GT (countWhere ({ 50, 10, 300, 40 }, isWhite), 150);
    EXPECT_EQ (countWhere ({ 0, 0, 45, 60 }, isWhite), 0);

    // The glow lightens the cyan just around the letters without turning it white.
    const auto isGlow = [] (juce::Colour c) { return c.getGreen() == 255 && c.getRed() > 0 && c.getRed() < 200; };
    EXPECT_GT (countWhere ({ 48, 8, 304, 44 }, isGlow), 50);

    // Captions: dark text inside each caption box.
    for (int i : { 0, 1, 2, 3, 4, 5, 6, 7, 8 })
        EXPECT_GT (countWhere (EditorLayout::captionAbove (open.bounds (i)), isDark), 10) << "caption of child " << i;

    for (int i : { 9, 10 })
        EXPECT_GT (countWhere (EditorLayout::captionLeft (open.bounds (i)), isDark), 10) << "caption of child " << i;

    // "Pitch" is right-aligned: the left half of its box stays empty.
    EXPECT_EQ (countWhere (EditorLayout::captionLeft (open.bounds (10)).removeFromLeft (40), isDark), 0);
}
