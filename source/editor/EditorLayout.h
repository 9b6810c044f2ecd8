#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor's painted captions go, relative to the control they name.
namespace EditorLayout
{
    // The 18-pixel strip directly above a rotary slider.
    inline juce::Rectangle<int> captionAbove (juce::Rectangle<int> control)
    {
        return { control.getX(), control.getY() - 18, control.getWidth(), 18 };
    }

    // An 80-pixel box ending 5 pixels before a horizontal slider's left edge.
    inline juce::Rectangle<int> captionLeft (juce::Rectangle<int> control)
    {
        return { control.getX() - 85, control.getY(), 80, control.getHeight() };
    }
}
