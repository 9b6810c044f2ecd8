#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives the desktop window that shows `component` the app's icon (the picture the
// desktop menu entry shows too), for task bars and window switchers. Does nothing
// while the component is on no window yet.
void showAppIconOnWindow (juce::Component& component);
