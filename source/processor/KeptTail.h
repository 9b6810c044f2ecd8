#pragma once

#include "processor/ParameterTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

// The tail length last worked out, with everything it was worked out from: the
// parameters' plain values, the sample rate and which dispersion tables. A
// query compares what it reads now with what the kept length belongs to, so a
// change is seen at once, whichever path it came by (a framework listener, a
// wrapper storing a plain value directly, a restore), and a stale length is
// never taken for the current one.
//
// Readers take no lock, allocate nothing and do the same few loads whatever
// the settings (a sequence lock without the lock, as CoefficientSnapshot).
// Writers must be serialised by the caller.
class KeptTail
{
public:
    struct Inputs
    {
        std::array<float, ParameterTable::count> values {};
        double sampleRate = 0.0;
        unsigned tables = 0; // the dispersion tables' publication count
    };

    // The kept length when it belongs to `now`; false when it does not, or
    // when every try overlapped a keep.
    bool find (const Inputs& now, double& seconds) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = version.load (std::memory_order_acquire);

            // Compared bit for bit: the length is a function of these exact bits.
            bool same = bitsOf (rate.load (std::memory_order_relaxed)) == bitsOf (now.sampleRate)
                     && tables.load (std::memory_order_relaxed) == now.tables;

            for (size_t i = 0; i < values.size(); ++i)
                same = same && bitsOf (values[i].load (std::memory_order_relaxed)) == bitsOf (now.values[i]);

            const double kept = length.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);

            if ((before & 1) == 0 && version.load (std::memory_order_relaxed) == before)
            {
                seconds = kept;
                return same && before != 0; // nothing kept yet until the first keep
            }
        }

        return false;
    }

    void keep (const Inputs& from, double seconds) noexcept
    {
        const auto v = version.load (std::memory_order_relaxed);
        version.store (v + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < values.size(); ++i)
            values[i].store (from.values[i], std::memory_order_relaxed);

        rate.store (from.sampleRate, std::memory_order_relaxed);
        tables.store (from.tables, std::memory_order_relaxed);
        length.store (seconds, std::memory_order_relaxed);

        version.store (v + 2, std::memory_order_release);
    }

private:
    static std::uint32_t bitsOf (float f) noexcept { std::uint32_t b; std::memcpy (&b, &f, sizeof b); return b; }
    static std::uint64_t bitsOf (double d) noexcept { std::uint64_t b; std::memcpy (&b, &d, sizeof b); return b; }

    std::atomic<unsigned> version { 0 };
    std::array<std::atomic<float>, ParameterTable::count> values {};
    std::atomic<double> rate { 0.0 };
    std::atomic<unsigned> tables { 0 };
    std::atomic<double> length { 0.0 };
};
