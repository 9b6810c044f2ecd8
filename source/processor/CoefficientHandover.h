#pragma once

#include "dsp/DispersionStages.h"

#include <array>
#include <atomic>

// Hands whole pairs of dispersion tables from the writers (the "Random Allpass"
// click, state restores, prepareToPlay) to the audio thread without the audio
// thread ever waiting or allocating: a triple buffer. The writer fills its own
// slot and swaps it into the middle; the reader swaps the middle out when it
// is newer than what it holds. A block therefore always sees one complete
// pair, old or new.
//
// There may be one reader at a time (the audio thread) and writers must be
// serialised by the caller.
class CoefficientHandover
{
public:
    static constexpr int tableSize = DispersionStages::largest; // one base coefficient per stage

    struct Pair
    {
        std::array<float, tableSize> a, b;
    };

    explicit CoefficientHandover (float initialValue) noexcept
    {
        for (auto& slot : slots)
        {
            slot.a.fill (initialValue);
            slot.b.fill (initialValue);
        }
    }

    template <typename TableA, typename TableB>
    void publish (const TableA& a, const TableB& b) noexcept
    {
        auto& slot = slots[(size_t) writeSlot];

        for (int i = 0; i < tableSize; ++i)
        {
            slot.a[(size_t) i] = a[i];
            slot.b[(size_t) i] = b[i];
        }

        writeSlot = middle.exchange (writeSlot | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    const Pair& acquireLatest() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshFlag) != 0)
            readSlot = middle.exchange (readSlot, std::memory_order_acq_rel) & indexMask;

        return slots[(size_t) readSlot];
    }

private:
    static constexpr int indexMask = 3;
    static constexpr int freshFlag = 4;

    std::array<Pair, 3> slots;
    std::atomic<int> middle { 1 };
    int writeSlot = 0;
    int readSlot = 2;
};
