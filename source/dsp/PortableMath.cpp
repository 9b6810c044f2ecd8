#include "dsp/PortableMath.h"

namespace portable_math
{
    namespace
    {
        // 2^(i/32) for i = 0..31, with i << 47 taken off the bits so that adding
        // the whole exponent later restores it.
        constexpr std::uint64_t twoToTheIth32nd[32] = {
            0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
            0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
            0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
            0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
            0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
            0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
            0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
            0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
        };

        // Adding this rounds to a multiple of 1/32 and leaves 32·x in the low bits.
        constexpr double roundingShift = 0x1.8p+52 / 32;
        constexpr double p0 = 0x1.c6af84b912394p-5, p1 = 0x1.ebfce50fac4f3p-3, p2 = 0x1.62e42ff0c52d6p-1;
    }

    float powerOfTwo (float y) noexcept
    {
        if (y != y)
            return y + 2.0f;

        if (y == 0.0f)
            return 1.0f;

        // From 128 up the result is infinity and from -150 down zero, as the C
        // library's; held within ±160, the whole exponent added to the table's
        // entry below stays inside a double's range for every y, infinities too.
        y = y > 160.0f ? 160.0f : (y < -160.0f ? -160.0f : y);

        const double xd = y;
        double kd = xd + roundingShift;
        const std::uint64_t ki = bitsOf (kd);
        kd -= roundingShift;
        const double r = xd - kd;

        const std::uint64_t t = twoToTheIth32nd[ki % 32] + (ki << 47);
        const double s = doubleWithBits (t);
        const double z = p0 * r + p1;
        const double r2 = r * r;
        double result = p2 * r + 1.0;
        result = z * r2 + result;
        result = result * s;
        return (float) result;
    }
}
