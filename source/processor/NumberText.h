#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <iterator>

// Numbers as text in the classic "C" form, whatever locale a host has set:
// std::to_chars is locale-independent by definition, where streams and printf
// follow the global locale.
namespace NumberText
{
    // The shortest text that reads back as exactly the same double.
    inline juce::String shortest (double value)
    {
        char digits[32];
        const auto result = std::to_chars (std::begin (digits), std::end (digits), value);
        return juce::String (digits, (size_t) (result.ptr - digits));
    }

    // The "%g" conversion with the given number of significant digits.
    inline juce::String significant (double value, int digitCount)
    {
        char digits[40];
        const auto result = std::to_chars (std::begin (digits), std::end (digits), value,
                                           std::chars_format::general, digitCount);
        return juce::String (digits, (size_t) (result.ptr - digits));
    }
}
