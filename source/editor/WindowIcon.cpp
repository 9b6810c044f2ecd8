#include "editor/WindowIcon.h"

#include <TarrowinIcon.h>

void showAppIconOnWindow (juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return;

    // The build embeds exactly one picture: the icon rendered at 128 x 128.
    int size = 0;
    const auto* png = TarrowinIcon::getNamedResource (TarrowinIcon::namedResourceList[0], size);
    peer->setIcon (juce::ImageCache::getFromMemory (png, size));
}
