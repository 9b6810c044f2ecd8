#pragma once

#include "dsp/DispersionStages.h"

#include <array>
#include <atomic>

// The latest pair of dispersion tables for readers that are neither the audio
// thread nor allowed to wait: the tail length, which hosts may ask for on any
// thread, including the audio thread. A sequence lock without the lock: the
// writer marks the copy as changing while it writes, and a reader that saw it
// change tries again, a few times, and otherwise says so.
//
// Writers must be serialised by the caller.
class CoefficientSnapshot
{
public:
    static constexpr int tableSize = DispersionStages::largest; // one base coefficient per stage
    using Table = std::array<float, tableSize>;

    explicit CoefficientSnapshot (float initialValue) noexcept
    {
        for (int i = 0; i < tableSize; ++i)
        {
            a[(size_t) i].store (initialValue, std::memory_order_relaxed);
            b[(size_t) i].store (initialValue, std::memory_order_relaxed);
        }
    }

    template <typename TableA, typename TableB>
    void publish (const TableA& newA, const TableB& newB) noexcept
    {
        const auto v = version.load (std::memory_order_relaxed);
        version.store (v + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (int i = 0; i < tableSize; ++i)
        {
            a[(size_t) i].store (newA[i], std::memory_order_relaxed);
            b[(size_t) i].store (newB[i], std::memory_order_relaxed);
        }

        version.store (v + 2, std::memory_order_release);
    }

    // How many pairs have been published: a reader compares it to know the
    // tables moved without reading them.
    unsigned publications() const noexcept { return version.load (std::memory_order_acquire) / 2; }

    // False when every try overlapped a publish: the copies then mix two pairs.
    // On success, publishedAs is the publications() count of the pair read.
    bool read (Table& outA, Table& outB, unsigned& publishedAs) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = version.load (std::memory_order_acquire);

            for (size_t i = 0; i < (size_t) tableSize; ++i)
            {
                outA[i] = a[i].load (std::memory_order_relaxed);
                outB[i] = b[i].load (std::memory_order_relaxed);
            }

            std::atomic_thread_fence (std::memory_order_acquire);

            if ((before & 1) == 0 && version.load (std::memory_order_relaxed) == before)
            {
                publishedAs = before / 2;
                return true;
            }
        }

        return false;
    }

private:
    std::atomic<unsigned> version { 0 };
    std::array<std::atomic<float>, tableSize> a, b;
};
