#pragma once

#include "Vst3Host.h"

#include <cstdlib>

// The VST3 built beside these tests, or another copy's shared object named by
// TARROWIN_VST3_BINARY (an installed one, or one built before a change): loaded
// once for the whole test program.
inline const vst3_host::Module& builtPlugin()
{
    static const vst3_host::Module loaded (std::getenv ("TARROWIN_VST3_BINARY") != nullptr
                                               ? std::getenv ("TARROWIN_VST3_BINARY")
                                               : TARROWIN_VST3_BINARY);
    return loaded;
}
