#include "processor/NumberReading.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <utility>

namespace NumberReading
{
    namespace
    {
        // The code point at the front of valid UTF-8 text and its length in bytes;
        // a length of 0 for anything else.
        std::pair<char32_t, int> firstCodePoint (std::string_view text) noexcept
        {
            if (text.empty())
                return { 0, 0 };

            const auto lead = (unsigned char) text[0];
            const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;

            if (length == 0 || (std::size_t) length > text.size())
                return { 0, 0 };

            char32_t value = length == 1 ? lead : lead & (0x7f >> length);

            for (int i = 1; i < length; ++i)
            {
                const auto next = (unsigned char) text[(std::size_t) i];

                if ((next & 0xc0) != 0x80)
                    return { 0, 0 };

                value = (value << 6) | (next & 0x3f);
            }

            return { value, length };
        }

        // The framework asks the C library, so this follows the locale's idea of
        // white space just as it did.
        std::string_view skipWhiteSpace (std::string_view text) noexcept
        {
            for (;;)
            {
                const auto [codePoint, length] = firstCodePoint (text);

                if (length == 0 || std::iswspace ((wint_t) codePoint) == 0)
                    return text;

                text.remove_prefix ((std::size_t) length);
            }
        }

        bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        bool isLetter (std::string_view text, std::size_t index, char lowerCase) noexcept
        {
            return index < text.size() && (text[index] == lowerCase || text[index] == lowerCase - ('a' - 'A'));
        }
    }

    double read (std::string_view text) noexcept
    {
        constexpr auto infinity = std::numeric_limits<double>::infinity();
        constexpr int maxSignificantDigits = 18;

        // The framework gathers what counts into a short classic-notation text and
        // converts that; so does this.
        char gathered[64];
        std::size_t length = 0;

        text = skipWhiteSpace (text);
        const auto next = [&text] { return text.empty() ? '\0' : text.front(); };

        bool negative = false;

        if (next() == '-')
        {
            negative = true;
            gathered[length++] = '-';
            text.remove_prefix (1);
        }
        else if (next() == '+')
        {
            text.remove_prefix (1);
        }

        if (isLetter (text, 0, 'n'))
            return isLetter (text, 1, 'a') && isLetter (text, 2, 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

        if (isLetter (text, 0, 'i'))
            return isLetter (text, 1, 'n') && isLetter (text, 2, 'f') ? (negative ? -infinity : infinity) : 0.0;

        int significantDigits = 0;
        std::int64_t extraExponent = 0; // integer digits beyond the ones looked at
        bool pointFound = false, leadingZeros = false;

        for (;; text.remove_prefix (1))
        {
            const char c = next();

            if (isDigit (c))
            {
                if (significantDigits >= maxSignificantDigits)
                {
                    if (! pointFound)
                        ++extraExponent;

                    continue;
                }

                if (! pointFound && significantDigits == 0 && c == '0')
                {
                    leadingZeros = true;
                    continue;
                }

                gathered[length++] = c;
                ++significantDigits;
            }
            else if (! pointFound && c == '.')
            {
                gathered[length++] = '.';
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        if (! leadingZeros && significantDigits == 0)
            return 0.0;

        std::int64_t exponent = extraExponent;
        bool writeExponent = extraExponent > 0;

        if (next() == 'e' || next() == 'E')
        {
            text.remove_prefix (1);
            writeExponent = true;
            bool positive = true;

            if (next() == '-' || next() == '+')
            {
                positive = next() == '+';
                text.remove_prefix (1);
            }

            // Any exponent past this reads the same: far beyond what a double holds.
            constexpr std::int64_t saturation = 1'000'000'000'000;
            std::int64_t written = 0;

            for (; isDigit (next()); text.remove_prefix (1))
                written = std::min (saturation, written * 10 + (next() - '0'));

            exponent += positive ? written : -written;

            // The framework's own limits, kept for the same answers.
            if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                return negative ? -0.0 : 0.0;

            if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
                return negative ? -infinity : infinity;
        }

        if (writeExponent)
        {
            gathered[length++] = 'e';
            length = (std::size_t) (std::to_chars (gathered + length, gathered + sizeof (gathered), exponent).ptr - gathered);
        }

        double value = 0.0;
        const auto result = std::from_chars (gathered, gathered + length, value);

        if (result.ec == std::errc::result_out_of_range)
            return exponent > 0 ? (negative ? -infinity : infinity) : (negative ? -0.0 : 0.0);

        // Nothing but a sign or a point ("-", ".", "-.e5") reads as zero.
        if (result.ec != std::errc())
            return 0.0;

        return value;
    }
}
