#pragma once

#include <string_view>

// Numbers in a saved state, read as the framework's String::getDoubleValue has
// always read them, so every state keeps its meaning: leading white space skipped,
// one optional sign, "nan" and "inf" in any letter case, then the longest number
// at the front, whatever follows left unread; a text that does not begin with a
// number reads as 0, and so does a zero or a bare sign, always without sign.
// Two things differ, both beyond anything a state of ours holds: every digit
// counts (the framework rounded after eighteen, counting zeros that open a
// fraction, so it read 0.0000000000000000001 as 0), and no exponent, however
// long, can overflow: the framework's limits apply to it as they were meant to.
namespace NumberReading
{
    double read (std::string_view text) noexcept;
}
