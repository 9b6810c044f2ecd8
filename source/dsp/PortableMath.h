#pragma once

#include <cstdint>
#include <cstring>

// Single-precision tanh, sine and powers of two computed by our own code, so
// that a render gives the same bits on every machine and every C library.
//
// Each returns exactly what Debian 12's C library (glibc 2.36) returns for
// the same input, in the default floating-point mode and with flush-to-zero
// and denormals-are-zero on: the bits the product has always produced there.
// scripts/prove-math.sh compares every float input.
//
// - tanh is fdlibm's single-precision algorithm (Sun Microsystems, 1993) on
//   fdlibm's expm1f, operation for operation.
// - sin follows the double-precision sinf of Arm's optimized-routines, as the
//   C library builds it without fused multiply-add.
// - powerOfTwo is that library's powf with the base fixed at 2.
//
// Everything is written one IEEE operation at a time; the project compiles with
// -ffp-contract=off, so no operation is fused or reordered. The vector forms
// in PortableMathVectors.h give the same bits.
namespace portable_math
{
    // The bits of one type read as another of the same size.
    template <typename To, typename From>
    inline To bitCast (From from) noexcept
    {
        static_assert (sizeof (To) == sizeof (From));
        To to;
        std::memcpy (&to, &from, sizeof to);
        return to;
    }

    inline std::uint32_t bitsOf (float x) noexcept { return bitCast<std::uint32_t> (x); }
    inline std::uint64_t bitsOf (double x) noexcept { return bitCast<std::uint64_t> (x); }
    inline float floatWithBits (std::uint32_t u) noexcept { return bitCast<float> (u); }
    inline double doubleWithBits (std::uint64_t u) noexcept { return bitCast<double> (u); }

    namespace detail
    {
        // fdlibm's expm1f: x = k·ln2 + r, a rational approximation of e^r − 1,
        // then a reconstruction chosen by k.
        namespace expm1_constants
        {
            constexpr float huge = 1.0e+30f;
            constexpr float tiny = 1.0e-30f;
            constexpr float overflowThreshold = 8.8721679688e+01f; // 0x42b17180
            constexpr float ln2High = 6.9313812256e-01f;           // 0x3f317180
            constexpr float ln2Low = 9.0580006145e-06f;            // 0x3717f7d1
            constexpr float inverseLn2 = 1.4426950216e+00f;        // 0x3fb8aa3b
            constexpr float q1 = -3.3333335072e-02f;               // 0xbd088889
            constexpr float q2 = 1.5873016091e-03f;                // 0x3ad00d01
            constexpr float q3 = -7.9365076090e-05f;               // 0xb8a670cd
            constexpr float q4 = 4.0082177293e-06f;                // 0x36867e54
            constexpr float q5 = -2.0109921195e-07f;               // 0xb457edbb
        }

        // Adds k to the exponent of y (y is near 1, far from overflow).
        inline float scaledByPowerOfTwo (float y, std::int32_t k) noexcept
        {
            return floatWithBits (bitsOf (y) + ((std::uint32_t) k << 23));
        }

        inline float expm1 (float x) noexcept
        {
            using namespace expm1_constants;
            std::uint32_t hx = bitsOf (x);
            const bool negative = (hx & 0x80000000u) != 0;
            hx &= 0x7fffffffu;

            if (hx >= 0x4195b844u) // |x| >= 27·ln2
            {
                if (hx >= 0x42b17218u) // |x| >= 88.72...
                {
                    if (hx > 0x7f800000u)
                        return x + x; // NaN
                    if (hx == 0x7f800000u)
                        return negative ? -1.0f : x;
                    if (x > overflowThreshold)
                        return huge * huge;
                }

                if (negative)
                    return tiny - 1.0f;
            }

            float hi, lo, c = 0.0f;
            std::int32_t k;

            if (hx > 0x3eb17218u) // |x| > ln2 / 2: reduce
            {
                if (hx < 0x3f851592u) // and |x| < 1.5·ln2
                {
                    hi = negative ? x + ln2High : x - ln2High;
                    lo = negative ? -ln2Low : ln2Low;
                    k = negative ? -1 : 1;
                }
                else
                {
                    k = (std::int32_t) (inverseLn2 * x + (negative ? -0.5f : 0.5f));
                    const float t = (float) k;
                    hi = x - t * ln2High; // exact here
                    lo = t * ln2Low;
                }

                x = hi - lo;
                c = (hi - x) - lo;
            }
            else if (hx < 0x33000000u) // |x| < 2^-25: x itself
            {
                return x;
            }
            else
            {
                k = 0;
            }

            const float hfx = 0.5f * x;
            const float hxs = x * hfx;
            const float r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
            const float t = 3.0f - r1 * hfx;
            float e = hxs * ((r1 - t) / (6.0f - x * t));

            if (k == 0)
                return x - (x * e - hxs);

            e = (x * (e - c) - c);
            e -= hxs;

            if (k == -1)
                return 0.5f * (x - e) - 0.5f;

            if (k == 1)
                return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);

            if (k <= -2 || k > 56)
                return scaledByPowerOfTwo (1.0f - (e - x), k) - 1.0f;

            const float twoToMinusK = floatWithBits ((std::uint32_t) (0x7f - k) << 23);

            if (k < 23)
                return scaledByPowerOfTwo ((1.0f - twoToMinusK) - (e - x), k); // 1 − 2^-k is exact

            float y = x - (e + twoToMinusK);
            y += 1.0f;
            return scaledByPowerOfTwo (y, k);
        }

        // The sine's reductions and polynomials, in double precision.
        namespace sine_constants
        {
            constexpr double halfPiInverseScaled = 0x1.45F306DC9C883p+23; // 2/π · 2^24
            constexpr double halfPi = 0x1.921FB54442D18p0;
            constexpr double twoPiOver2To64 = 0x1.921FB54442D18p-62;
            constexpr double c0 = 0x1p0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5,
                             c3 = -0x1.6c087e89a359dp-10, c4 = 0x1.99343027bf8c3p-16;
            constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;

            // The switch points compare the top 12 bits of |x|: below π/4 (as a
            // float), below 2^-12, below 120.
            constexpr std::uint32_t polynomialOnlyTop = 0x3f4, tinyTop = 0x398, fastReductionTop = 0x42f,
                                    infinityTop = 0x7f8;

            // 4/π to 192 bits, one byte further per entry.
            constexpr std::uint32_t fourOverPi[24] = {
                0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
                0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
                0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041
            };
        }

        inline std::uint32_t absoluteTop12 (float x) noexcept { return (bitsOf (x) >> 20) & 0x7ff; }

        // sin of the reduced argument r in quadrant n: sin(r) for even n, cos(r)
        // for odd n; negated in quadrants 2 and 3 (the sign of the sine
        // polynomial comes in through x, that of the cosine through its terms).
        inline float quadrantPolynomial (double x, double x2, int n) noexcept
        {
            using namespace sine_constants;

            if ((n & 1) == 0)
            {
                const double x3 = x * x2;
                const double t1 = s2 + x2 * s3;
                const double x7 = x3 * x2;
                const double s = x + x3 * s1;
                return (float) (s + x7 * t1);
            }

            const double sign = (n & 2) != 0 ? -1.0 : 1.0;
            const double x4 = x2 * x2;
            const double t2 = sign * c3 + x2 * (sign * c4);
            const double t1 = sign * c0 + x2 * (sign * c1);
            const double x6 = x4 * x2;
            const double c = t1 + x4 * (sign * c2);
            return (float) (c + x6 * t2);
        }

        // The sign of sin in quadrant n & 3, applied to the reduced argument.
        inline double quadrantSign (int n) noexcept { return ((n + 1) & 2) != 0 ? -1.0 : 1.0; }

        inline double reducedLarge (std::uint32_t xi, int& n) noexcept
        {
            const std::uint32_t* table = &sine_constants::fourOverPi[(xi >> 26) & 15];
            const int shift = (xi >> 23) & 7;

            xi = (xi & 0xffffff) | 0x800000;
            xi <<= shift;

            std::uint64_t r0 = (std::uint32_t) (xi * table[0]);
            const std::uint64_t r1 = (std::uint64_t) xi * table[4];
            const std::uint64_t r2 = (std::uint64_t) xi * table[8];
            r0 = (r2 >> 32) | (r0 << 32);
            r0 += r1;

            const std::uint64_t quadrant = (r0 + (1ull << 61)) >> 62;
            r0 -= quadrant << 62;
            n = (int) quadrant;
            return (double) (std::int64_t) r0 * sine_constants::twoPiOver2To64;
        }
    }

    inline float tanh (float x) noexcept
    {
        const std::uint32_t jx = bitsOf (x);
        const std::uint32_t ix = jx & 0x7fffffffu;
        const bool negative = (jx & 0x80000000u) != 0;

        if (ix >= 0x7f800000u) // tanh(±inf) = ±1, tanh(NaN) = NaN
            return negative ? 1.0f / x - 1.0f : 1.0f / x + 1.0f;

        float z;

        if (ix < 0x41b00000u) // |x| < 22
        {
            if (ix == 0)
                return x;

            if (ix < 0x24000000u) // |x| < 2^-55
                return x * (1.0f + x);

            const float magnitude = floatWithBits (ix);

            if (ix >= 0x3f800000u) // |x| >= 1
            {
                const float t = detail::expm1 (2.0f * magnitude);
                z = 1.0f - 2.0f / (t + 2.0f);
            }
            else
            {
                const float t = detail::expm1 (-2.0f * magnitude);
                z = -t / (t + 2.0f);
            }
        }
        else
        {
            z = 1.0f - detail::expm1_constants::tiny; // rounds to 1
        }

        return negative ? -z : z;
    }

    inline float sin (float y) noexcept
    {
        using namespace detail;
        using namespace detail::sine_constants;
        const std::uint32_t top = absoluteTop12 (y);
        double x = y;

        if (top < polynomialOnlyTop)
        {
            if (top < tinyTop)
                return y;

            return quadrantPolynomial (x, x * x, 0);
        }

        if (top < fastReductionTop)
        {
            const double r = x * halfPiInverseScaled;
            const int n = ((std::int32_t) r + 0x800000) >> 24;
            x = x - n * halfPi;
            return quadrantPolynomial (x * quadrantSign (n), x * x, n);
        }

        if (top < infinityTop)
        {
            const std::uint32_t xi = bitsOf (y);
            const int sign = (int) (xi >> 31);
            int n;
            x = reducedLarge (xi, n);
            // The quadrant's sign includes the argument's; its polynomial does not.
            const double s = quadrantSign (n + sign);
            const int quadrant = (n & 1) | ((n + sign) & 2);
            return quadrantPolynomial (x * s, x * x, quadrant);
        }

        return (y - y) / (y - y); // NaN for ±inf and NaN
    }

    // powf (2, y) as the C library computes it: exp2 from a 32-entry table and
    // a cubic (its log2 part is exactly 1 for the base 2). For every y, though
    // the processor only asks for -pitch/12 with the pitch in [-24, 12].
    float powerOfTwo (float y) noexcept;
}
