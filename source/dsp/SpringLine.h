#pragma once

#include "dsp/DispersionStages.h"
#include "dsp/LinearDelayLine.h"

// One simulated spring: a sine-modulated delay in a feedback loop, followed by a
// density comb, a cascade of first-order dispersion all-passes, a damping
// low-pass and a tanh saturator whose output is fed back.
//
// A plain structure on purpose: the block processor writes the per-block
// settings straight into the members and reads lastOutput for cross-coupling.
struct SpringLine
{
    static constexpr int maxStages = DispersionStages::largest;
    static constexpr int maxMainDelay = 250000;
    static constexpr int maxDensityDelay = 2000;

    // Both engines take these from here, so that they cannot drift apart.
    // The feedback smoother's step: its output is taken off the fed-back sample.
    static constexpr float feedbackSmoothing = 0.06f;
    // The saturator's gain ahead of its tanh.
    static constexpr float saturatorDrive = 1.1f;
    // 2π as a float, turning the oscillator's phase in cycles into radians.
    static constexpr float twoPi = 6.2831855f;
    // The modulated read stays this many samples inside the main line.
    static constexpr float readGuard = 4.0f;
    // The density comb's feedback gain, which nothing changes after construction.
    static constexpr float defaultDensityGain = 0.35f;

    SpringLine();

    // Sizes and clears both delay lines and zeroes the running state. May allocate;
    // never called while samples are being processed.
    void prepare (double sampleRate);

    // Forgets everything the spring has heard (delay contents, filter, all-pass
    // and oscillator states) and keeps its sizes and settings. Allocates nothing.
    void clearHistory() noexcept;

    // One step of the spring; the result is also kept in lastOutput.
    float processSample (float input, float feedbackGain, float lfoRate, double sampleRate);

    LinearDelayLine mainDelay { 0 };
    LinearDelayLine densityDelay { maxDensityDelay };
    float densityGain = defaultDensityGain;
    float stageStates[maxStages] {};
    int activeStages = 32;
    float lfoPhase = 0.0f;
    float lowpassState = 0.0f;
    float feedbackHighpassState = 0.0f;
    float lastOutput = 0.0f;
    float stageCoeffs[maxStages] {};
    float dampingCoeff = 0.0f;
    float baseDelay = 0.0f;
    float modDepth = 0.0f;
};
