// Compares our tanh, sine and power of two with the C library's tanhf, sinf
// and powf, bit for bit, in the default floating-point mode and with
// flush-to-zero and denormals-are-zero on: the scalar functions and the vector
// ones on every instruction set Highway compiled in. NaNs count as one value;
// +0 and -0 are different.
//
//   tarrowin-math-proof [--sampled] [--digest] [--function tanh|sin|pow] [--below LIMIT]
//
// Without --sampled every one of the 2^32 inputs (for pow: every exponent of
// 2). With it, every input near the points where the functions switch
// branches, plus a strided sample of the rest, and for pow every 97th pitch the
// processor accepts, -24 to 12 semitones, as the ratio 2^(-pitch/12). --below
// keeps the inputs to |x| < LIMIT (glibc's FMA builds of sinf and powf agree
// with its plain ones below 53).
// Prints a table and exits with 1 if any input
// differs, with 77 where the C library is not the one to compare with.
//
// Each function's results are also summed up in a digest per mode; for the
// sampled inputs it must be the one stored below, which is the C library's bits
// as x86-64 gives them. With --digest the C library is left out: the vector
// functions are compared with our scalar ones and the scalar ones with the
// stored digests. That holds our maths to the same bits on machines whose C
// library gives others (arm64's glibc fuses multiply-adds in its tanhf).
#include "dsp/FlushToZero.h"
#include "dsp/PortableMath.h"
#include "dsp/PortableMathVectors.h"

#include <hwy/targets.h>

#include <gnu/libc-version.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using Bits = std::uint32_t;

    struct Range
    {
        std::uint64_t first, last; // inclusive, as bit patterns
        std::uint64_t stride = 1;
    };

    struct Row
    {
        std::string code;
        std::uint64_t differing = 0;
        std::vector<Bits> examples;
    };

    bool same (float a, float b)
    {
        if (std::isnan (a) && std::isnan (b))
            return true;

        return portable_math::bitsOf (a) == portable_math::bitsOf (b);
    }

    void note (Row& row, Bits input)
    {
        if (row.differing++ < 4)
            row.examples.push_back (input);
    }

    // Every float within `spread` steps of each switch point, both signs, plus
    // every `stride`-th bit pattern.
    std::vector<Range> sampledRanges (const std::vector<float>& switchPoints)
    {
        constexpr std::uint64_t spread = 1 << 15, stride = 4099;
        std::vector<Range> ranges { { 0, 0xffffffffull, stride } };

        for (const float point : switchPoints)
            for (const Bits sign : { 0u, 0x80000000u })
            {
                const std::uint64_t centre = portable_math::bitsOf (point) | sign;
                const std::uint64_t floor = sign, ceiling = sign | 0x7fffffffu;
                ranges.push_back ({ centre > floor + spread ? centre - spread : floor,
                                    centre + spread < ceiling ? centre + spread : ceiling });
            }

        return ranges;
    }

    struct Mode
    {
        const char* name;
        bool flushToZero;
    };

    constexpr Mode modes[] = { { "default", false }, { "ftz+daz", true } };

    // 64-bit FNV-1a over the results' bits, every NaN counted as one value
    // (x86 and Arm give NaNs of different signs).
    struct Digest
    {
        std::uint64_t value = 14695981039346656037ull;

        void add (float x)
        {
            const Bits bits = std::isnan (x) ? 0x7fc00000u : portable_math::bitsOf (x);

            for (int i = 0; i < 32; i += 8)
                value = (value ^ ((bits >> i) & 0xffu)) * 1099511628211ull;
        }
    };

    // What --sampled gives; any change to the sample changes these too.
    struct StoredDigest
    {
        const char* function;
        const char* mode;
        std::uint64_t digest;
    };

    constexpr StoredDigest sampledDigests[] = {
        { "tanh", "default", 0x01d0c554237ef1a9 }, { "tanh", "ftz+daz", 0xbb7a71c72a897927 },
        { "sin", "default", 0xab4e951a3a7703c1 },  { "sin", "ftz+daz", 0xab4e951a3a7703c1 },
        { "pow", "default", 0xff553a38d573a9d6 },  { "pow", "ftz+daz", 0x9971cedd2ed788f3 },
        { "pitch", "default", 0xeef2bd05bd6f6c29 }, { "pitch", "ftz+daz", 0xeef2bd05bd6f6c29 },
    };

    bool digestOnly = false;
    bool sampledInputs = false;

    const StoredDigest* storedDigest (const char* function, const char* mode)
    {
        for (const auto& stored : sampledDigests)
            if (sampledInputs && std::strcmp (stored.function, function) == 0 && std::strcmp (stored.mode, mode) == 0)
                return &stored;

        return nullptr;
    }

    using Scalar = float (*) (float);
    using Vector = void (*) (const float*, float*, int);

    void proveFunction (const char* name, float (*library) (float), Scalar ours, Vector oursOver,
                        const std::vector<Range>& ranges, bool& anyDiffering)
    {
        const auto targets = hwy::SupportedAndGeneratedTargets();
        constexpr int chunk = 1 << 14;
        std::vector<float> in (chunk), expected (chunk), got (chunk);

        for (const Mode& mode : modes)
        {
            const auto started = std::chrono::steady_clock::now();
            std::vector<Row> rows (1 + targets.size());
            rows[0].code = "scalar";

            for (size_t t = 0; t < targets.size(); ++t)
                rows[1 + t].code = hwy::TargetName (targets[t]);

            std::uint64_t inputs = 0;
            Digest digest;

            for (const Range& range : ranges)
                for (std::uint64_t start = range.first; start <= range.last;)
                {
                    int n = 0;

                    for (; n < chunk && start <= range.last; ++n, start += range.stride)
                        in[(size_t) n] = portable_math::floatWithBits ((Bits) start);

                    inputs += (std::uint64_t) n;
                    const ScopedFlushToZero flushToZero (mode.flushToZero);

                    for (int i = 0; i < n; ++i)
                    {
                        const float mine = ours (in[(size_t) i]);
                        digest.add (mine);
                        expected[(size_t) i] = digestOnly ? mine : library (in[(size_t) i]);

                        if (! same (mine, expected[(size_t) i]))
                            note (rows[0], portable_math::bitsOf (in[(size_t) i]));
                    }

                    for (size_t t = 0; oursOver != nullptr && t < targets.size(); ++t)
                    {
                        hwy::SetSupportedTargetsForTest (targets[t]);
                        oursOver (in.data(), got.data(), n);

                        for (int i = 0; i < n; ++i)
                            if (! same (got[(size_t) i], expected[(size_t) i]))
                                note (rows[1 + t], portable_math::bitsOf (in[(size_t) i]));
                    }

                    hwy::SetSupportedTargetsForTest (0);
                }

            const StoredDigest* stored = storedDigest (name, mode.name);
            std::printf ("| %-5s | digest   | %-8s | %11llu | %016llx | %s\n", name, mode.name,
                         (unsigned long long) inputs, (unsigned long long) digest.value,
                         stored == nullptr ? "" : stored->digest == digest.value ? "as stored" : "NOT AS STORED");
            anyDiffering = anyDiffering || (stored != nullptr && stored->digest != digest.value);

            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

            for (const Row& row : rows)
            {
                if (oursOver == nullptr && &row != &rows[0])
                    continue;

                if (digestOnly && &row == &rows[0]) // compared with itself
                    continue;

                std::printf ("| %-5s | %-8s | %-8s | %11llu | %9llu |", name, row.code.c_str(), mode.name,
                             (unsigned long long) inputs, (unsigned long long) row.differing);

                for (const Bits b : row.examples)
                    std::printf (" 0x%08x", b);

                std::printf ("\n");
                anyDiffering = anyDiffering || row.differing != 0;
            }

            std::printf ("|       |          | %-8s | %.1f s for the rows above\n", mode.name, seconds);
            std::fflush (stdout);
        }
    }

    float libraryTanh (float x) { return ::tanhf (x); }
    float librarySin (float x) { return ::sinf (x); }
    float ourTanh (float x) { return portable_math::tanh (x); }
    float ourSin (float x) { return portable_math::sin (x); }

    float libraryPowerOfTwo (float y) { return ::powf (2.0f, y); }
    float ourPowerOfTwo (float y) { return portable_math::powerOfTwo (y); }

    // The processor's pitch ratio, from the pitch in semitones.
    float libraryPitchRatio (float pitch) { return ::powf (2.0f, (-pitch) / 12.0f); }
    float ourPitchRatio (float pitch) { return portable_math::powerOfTwo ((-pitch) / 12.0f); }
}

int main (int argc, char** argv)
{
    bool sampled = false;
    std::string only;
    float below = INFINITY;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--sampled")
            sampled = true;
        else if (arg == "--digest")
            digestOnly = true;
        else if (arg == "--function" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--below" && i + 1 < argc)
            below = std::strtof (argv[++i], nullptr);
        else
        {
            std::fprintf (stderr, "usage: %s [--sampled] [--digest] [--function tanh|sin|pow] [--below LIMIT]\n", argv[0]);
            return 2;
        }
    }

    // Our functions give glibc 2.36's bits; another C library is no reference.
    sampledInputs = sampled && ! std::isfinite (below);

    if (! digestOnly && std::string (gnu_get_libc_version()) != "2.36")
    {
        std::printf ("The C library here is glibc %s, not 2.36: nothing to compare with.\n", gnu_get_libc_version());
        return 77;
    }

    // Every input, or every input below the limit in magnitude (and NaN's
    // neighbours are then left out too).
    std::vector<Range> all { { 0, 0xffffffffull } };

    if (std::isfinite (below))
    {
        const std::uint64_t limit = portable_math::bitsOf (std::fabs (below));
        all = { { 0, limit - 1 }, { 0x80000000u, 0x80000000u + limit - 1 } };
    }

    std::printf ("| function | code | mode | inputs | differing | first differing inputs\n");
    bool anyDiffering = false;

    if (only.empty() || only == "tanh")
    {
        // Where tanh and its expm1 switch: tiny, the reduction bands, k = 2, 23
        // and 56, |x| = 1 and 22, infinity; and the smallest normal.
        const std::vector<float> switches { 0x1p-55f, 0x1p-26f, 0.17328680f, 0.51986039f, 1.0f, 1.3862944f,
                                            7.9711924f, 19.408121f, 22.0f, 0x1p-126f, INFINITY };
        proveFunction ("tanh", libraryTanh, ourTanh, portable_math::tanhOver, sampled ? sampledRanges (switches) : all,
                       anyDiffering);
    }

    if (only.empty() || only == "sin")
    {
        // Tiny, π/4 (as the top bits see it), the quadrant changes the
        // oscillator goes through, 120, infinity; and the smallest normal.
        const std::vector<float> switches { 0x1p-12f, 0.75f, 0.78539819f, 2.3561945f, 3.9269908f, 5.4977875f,
                                            6.2831855f, 120.0f, INFINITY, 0x1p-126f };
        proveFunction ("sin", librarySin, ourSin, portable_math::sinOver, sampled ? sampledRanges (switches) : all,
                       anyDiffering);
    }

    if (only.empty() || only == "pow")
    {
        // Subnormal results from -126 down, zero from -150 down, infinity from
        // 128 up; ours holds the exponent at ±160.
        const std::vector<float> switches { 1.0f, 126.0f, 128.0f, 149.0f, 150.0f, 160.0f, 0x1p-126f, INFINITY };
        proveFunction ("pow", libraryPowerOfTwo, ourPowerOfTwo, nullptr, sampled ? sampledRanges (switches) : all,
                       anyDiffering);

        // Where the processor asks, the strided sample is too sparse: every
        // 97th pitch from 0 up to 12 and from -0 down to -24 too.
        if (sampled)
        {
            const std::vector<Range> pitches { { 0, portable_math::bitsOf (12.0f), 97 },
                                               { 0x80000000u, portable_math::bitsOf (-24.0f), 97 } };
            proveFunction ("pitch", libraryPitchRatio, ourPitchRatio, nullptr, pitches, anyDiffering);
        }
    }

    return anyDiffering ? 1 : 0;
}
