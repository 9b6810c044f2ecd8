#pragma once

#include <string_view>

// Numbers in a saved state, read exactly as the framework's String::getDoubleValue
// has always read them, so every state keeps its meaning: leading white space
// skipped, one optional sign, "nan" and "inf" in any letter case, then the longest
// number at the front (at most 18 significant digits are looked at, the rest
// ignored) and whatever follows left unread; a text that does not begin with a
// number reads as 0. Unlike the framework's reader it cannot overflow on an
// exponent of any length: such a number reads as infinite or zero, as it means.
namespace NumberReading
{
    double read (std::string_view text) noexcept;
}
