#pragma once

// One dispersion cascade over a run of samples: for every sample y, in order,
// and every stage i from 0 to stageCount - 1: t = s[i] - c[i] * y;
// s[i] = t * c[i] + y; y = t. The samples are replaced by the cascade's output.
struct AllpassCascadeRun
{
    float* states;
    const float* coeffs;
    int stageCount;
    float* samples;

    // If not null, each output sample y then goes through a one-pole low-pass
    // and a gain: state = pass * (y - state) + state; y = state * gain. The
    // cascade's wavefront leaves the processor waiting on each step; the
    // low-pass's own serial chain runs in that time instead of after it.
    struct Lowpass
    {
        float pass;
        float state;
        float gain;
    }* lowpass = nullptr;
};

// Runs the cascades of both springs over `count` samples each, with the same
// bits as the scalar loop above.
//
// Inside, the stages work as a wavefront: the lanes of a SIMD register hold
// consecutive stages, each lane one sample behind the lane before it, so a
// whole register of stages advances per instruction instead of each stage
// waiting for the one before. Two cascades of equal length run interleaved, so
// that one fills the time the other waits. The widest instruction set the CPU
// offers is chosen at run time.
void runAllpassCascades (const AllpassCascadeRun& a, const AllpassCascadeRun& b, int count) noexcept;
