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

        text = skipWhiteSpace (text);
        const auto at = [&text] (std::size_t index) { return index < text.size() ? text[index] : '\0'; };

        const bool negative = at (0) == '-';

        if (negative || at (0) == '+')
            text.remove_prefix (1);

        if (isLetter (text, 0, 'n'))
            return isLetter (text, 1, 'a') && isLetter (text, 2, 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

        if (isLetter (text, 0, 'i'))
            return isLetter (text, 1, 'n') && isLetter (text, 2, 'f') ? (negative ? -infinity : infinity) : 0.0;

        // The digits: how many stand before the point once leading zeros are gone,
        // whether there are any, and how many zeros open the fraction.
        std::size_t end = 0;
        std::int64_t integerDigits = 0, fractionDigits = 0, fractionLeadingZeros = 0;
        bool anyDigit = false;

        for (; isDigit (at (end)); ++end)
        {
            anyDigit = true;

            if (integerDigits > 0 || at (end) != '0')
                ++integerDigits;
        }

        if (at (end) == '.')
        {
            for (++end; isDigit (at (end)); ++end)
            {
                if (fractionDigits == fractionLeadingZeros && at (end) == '0')
                    ++fractionLeadingZeros;

                ++fractionDigits;
            }
        }

        // No digit at all: only a sign, a point, or a word.
        if (! anyDigit && fractionDigits == 0)
            return 0.0;

        // The framework gave up on exponents past these limits (counting integer
        // digits beyond its eighteenth as exponent): zero or infinity, whatever
        // the digits. Any exponent past the saturation point reads the same.
        std::int64_t exponent = 0;

        if (at (end) == 'e' || at (end) == 'E')
        {
            std::size_t i = end + 1;
            const bool positive = at (i) != '-';

            if (at (i) == '-' || at (i) == '+')
                ++i;

            constexpr std::int64_t saturation = 1'000'000'000'000;

            for (; isDigit (at (i)); ++i)
                exponent = std::min (saturation, exponent * 10 + (at (i) - '0'));

            exponent = std::max<std::int64_t> (0, integerDigits - 18) + (positive ? exponent : -exponent);

            if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                return negative ? -0.0 : 0.0;

            if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
                return negative ? -infinity : infinity;
        }

        // Only zeros before the point and nothing after it: the framework read
        // these as a zero without sign, whatever the exponent within its limits.
        if (integerDigits == 0 && fractionDigits == 0)
            return 0.0;

        // Every digit counts, so a number comes back exactly as it was written.
        double value = 0.0;
        const auto result = std::from_chars (text.data(), text.data() + text.size(), value);

        if (result.ec == std::errc::result_out_of_range)
        {
            const auto magnitude = integerDigits > 0 ? integerDigits + exponent : exponent - fractionLeadingZeros;
            value = magnitude > 0 ? infinity : 0.0;
        }
        else if (result.ec != std::errc())
        {
            return 0.0;
        }

        return negative ? -value : value;
    }
}
