#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// The floating-point mode the processor runs its blocks in (the framework's
// ScopedNoDenormals): subnormal inputs read as zero and subnormal results
// become zero. For code that computes what the processor computes without the
// framework: the reference engine in the tests, the maths proof.
// On x86 the MXCSR's flush-to-zero and denormals-are-zero bits; on 64-bit Arm
// the FPCR's FZ bit, which does both for single precision.
class ScopedFlushToZero
{
public:
    explicit ScopedFlushToZero (bool flush = true) noexcept : saved (read())
    {
        if (flush)
            write (saved | bits);
    }

    ~ScopedFlushToZero() { write (saved); }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr std::uint64_t bits = 0x8040;
    static std::uint64_t read() noexcept { return _mm_getcsr(); }
    static void write (std::uint64_t mode) noexcept { _mm_setcsr ((unsigned int) mode); }
#elif defined(__aarch64__)
    static constexpr std::uint64_t bits = std::uint64_t (1) << 24;

    static std::uint64_t read() noexcept
    {
        std::uint64_t mode;
        asm volatile ("mrs %0, fpcr" : "=r"(mode));
        return mode;
    }

    static void write (std::uint64_t mode) noexcept { asm volatile ("msr fpcr, %0" : : "r"(mode)); }
#else
#error "No flush-to-zero mode known for this processor"
#endif

    const std::uint64_t saved;
};
