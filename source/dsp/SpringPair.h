#pragma once

#include "dsp/PortableMath.h"
#include "dsp/SpringLine.h"

#include <cmath>

// What the two coupled springs need from the block settings besides what is
// written into the springs themselves.
struct SpringPairSettings
{
    float couplingGain = 0.0f;
    float feedbackGain = 0.0f;
    float lfoRate = 0.0f;
    double sampleRate = 44100.0;
    float wet = 0.0f;
    bool muted = false;
};

// The gain ahead of the springs' input saturator.
inline float springInputDrive (float sum) noexcept { return (sum * 0.5f) * 1.5f; }

// tanh keeps only NaN non-finite.
inline float finiteOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// The springs' shared input: the mono sum, softly saturated. One NaN in the
// input would otherwise stay in both feedback loops for good.
inline float saturatedSpringInput (float sum) noexcept
{
    return finiteOrSilence (portable_math::tanh (springInputDrive (sum)));
}

inline float mixedOutput (const SpringPairSettings& settings, float spring, float dry) noexcept
{
    return settings.muted ? settings.wet * spring : settings.wet * spring + dry;
}

// One frame of the pair: spring B hears spring A's fresh output, spring A hears
// spring B one sample late.
inline void stepSpringPair (SpringLine& a, SpringLine& b, const SpringPairSettings& s, float x,
                            float& outA, float& outB) noexcept
{
    outA = a.processSample (s.couplingGain * b.lastOutput + x, s.feedbackGain, s.lfoRate, s.sampleRate);
    outB = b.processSample (s.couplingGain * a.lastOutput + x, s.feedbackGain, s.lfoRate, s.sampleRate);
}

// The reference engine: every frame runs the whole chain of both springs before
// the next one starts. `right` is null for the mono layout, where the left
// sample stands in for both channels and spring B is heard only through A.
void processSpringPairPerSample (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                                 float* left, float* right, int numSamples) noexcept;
