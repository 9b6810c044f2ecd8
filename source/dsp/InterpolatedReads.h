#pragma once

// Linear-interpolated reads from a delay line's ring of slots, a SIMD register
// of frames at a time, with the bits of LinearDelayLine::popSample. The widest
// instruction set the CPU offers is chosen at run time.
//
// Frame j (from 0 to count - 1) reads at position firstPosition - j plus the
// whole part of its delay, wrapped into the ring, and at the slot after that,
// and returns v1 + fraction * (v2 - v1). firstPosition - (count - 1) must not
// be negative, and every delay must lie in [0, size - 1], so that one
// subtraction wraps every position into the ring.
namespace interpolated_reads
{
    // Each frame at its own delay.
    void readRing (const float* slots, int size, int firstPosition, const float* delays, float* out,
                   int count) noexcept;

    // Every frame at the same delay.
    void readRingAt (const float* slots, int size, int firstPosition, float delay, float* out, int count) noexcept;
}
