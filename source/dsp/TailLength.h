#pragma once

// How long the two coupled springs take to ring out, found from their settings
// alone, without running them: hosts ask for it to know how long to keep calling
// the plugin after the input falls silent.
//
// The bound. Every signal in the loop is weighted by e^(σn), so that a bounded
// weighted energy means a decay at least as fast as e^(−σn). Each part of a
// spring then has a gain on weighted signals that we can bound exactly: the
// filters' largest magnitude on the circle |z| = e^(−σ) (first-order sections),
// the delays' e^(σ × their longest delay), the swept read's convex
// interpolation (with what a sweep can read twice), and the saturator's slope.
// In the tail, the quiet end of the decay, the saturator is the straight line
// of its slope at zero (its largest), so the damping low-pass and the
// feedback's high-pass on either side of it act as one filter. The two springs
// feed themselves and each other; the 2 × 2 matrix of these gains has a
// spectral radius below 1 exactly when the loop's weighted energy stays
// bounded (the small-gain theorem for coupled systems). The largest σ with a
// radius below 1 bounds the decay rate from below; where the radius reaches 1
// at σ = 0 nothing is proven and the tail is infinite. That takes in the
// settings that do sustain themselves, and some near them that decay slowly:
// the gains are magnitudes, and whether the loops' phases line up depends on
// delays that the sweep keeps moving.
//
// The proof bounds the rate, not the level the decay starts from; the tail
// counts the 90 dB from a level a headroom above the loudest, and the tests
// check it against the decay the engine measures.
//
// Nothing here allocates, locks or depends on the framework: any thread may ask.

#include <limits>

struct SpringTailSettings
{
    float baseDelay = 0.0f;    // main delay centre, samples
    float modDepth = 0.0f;     // sweep around it, samples
    float densityDelay = 0.0f; // as the density line is set (already limited), samples
    float dampingCoeff = 0.0f;
    const float* stageCoeffs = nullptr; // the stage coefficients the spring runs
    int stages = 0;
};

struct SpringPairTailSettings
{
    SpringTailSettings a, b;
    float feedbackGain = 0.0f;
    float couplingGain = 0.0f;
    float lfoRate = 0.0f;
    double sampleRate = 44100.0;
};

namespace TailLength
{
    inline constexpr double infinite = std::numeric_limits<double>::infinity();

    // The level below the loudest the tail runs to, and the headroom above the
    // loudest it counts from.
    inline constexpr double decibelsBelowLoudest = 90.0;
    inline constexpr double headroomDecibels = 20.0;

    // A finite bound longer than this is reported as infinite: nothing audible
    // lasts that long, and hosts turn the seconds into a 32-bit sample count.
    inline constexpr double longestFiniteSeconds = 600.0;

    // The weighted loop's spectral radius at decay rate σ (per sample), or
    // infinity where a filter's weighted gain is unbounded. Below 1 at σ proves
    // every signal falls at least as fast as e^(−σn).
    double loopGain (const SpringPairTailSettings& settings, double sigma) noexcept;

    // Samples until the springs have fallen 90 dB below their loudest, or infinite.
    double inSamples (const SpringPairTailSettings& settings) noexcept;

    // The same in seconds at the settings' sample rate, or infinite.
    double inSeconds (const SpringPairTailSettings& settings) noexcept;
}
