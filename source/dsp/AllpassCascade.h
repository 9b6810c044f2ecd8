#pragma once

// Runs `count` samples, in place, through dispersion stages 0 .. stageCount - 1:
// for every sample y and stage i in order, t = s[i] - c[i] * y; s[i] = t * c[i] + y;
// y = t. The result carries the same bits as that scalar loop.
//
// Inside, the stages work as a wavefront: the lanes of a SIMD register hold
// consecutive stages, each lane one sample behind the lane before it, so a
// whole register of stages advances per instruction instead of waiting for
// each other. The widest instruction set the CPU offers is chosen at run time.
void runAllpassCascade (float* states, const float* coeffs, int stageCount, float* samples, int count) noexcept;
