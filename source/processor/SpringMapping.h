#pragma once

#include "dsp/PortableMath.h"
#include "dsp/SpringLine.h"

#include <algorithm>

// How parameter values become the springs' settings, one single-precision
// operation at a time. The block processing runs the springs with these and
// the tail length is found from the same values, so the two cannot disagree.
namespace SpringMapping
{
    // Every delay, the sweep, the damping and the dispersion tilt follow the pitch.
    inline float pitchRatio (float pitch) noexcept { return portable_math::powerOfTwo ((-pitch) / 12.0f); }

    inline int stageCount (float numStages) noexcept
    {
        return (int) std::clamp (numStages, 1.0f, (float) SpringLine::maxStages);
    }

    inline float dampingCoeff (float damping, float pitchRatio) noexcept
    {
        return std::clamp ((pitchRatio - 1.0f) * 0.15f + damping, 0.0f, 0.99f);
    }

    inline float modDepth (float lfoDepth, float pitchRatio) noexcept { return lfoDepth * pitchRatio; }

    inline constexpr float largestStageCoeff = 0.985f;

    // Lower pitches tilt the dispersion up, more so in the upper half of the cascade.
    inline float stageCoeff (float base, int stage, int stageCount, float pitchRatio) noexcept
    {
        const float d = pitchRatio - 1.0f;
        const float tilt = stage <= stageCount / 2 ? d * 0.08f : d * 0.02f + d * 0.08f;
        return std::clamp (tilt + base, 0.0f, largestStageCoeff);
    }

    inline float baseDelayA (float width, float pitchRatio) noexcept { return width * pitchRatio; }
    inline float baseDelayB (float width, float pitchRatio) noexcept { return (width * 1.015f) * pitchRatio; }

    // The density lines hold at most 2000 samples of delay; at -24 semitones the
    // longest settings ask for 4000.
    inline float densityDelay (float density, float pitchRatio) noexcept
    {
        return std::clamp (density * pitchRatio, 0.0f, (float) SpringLine::maxDensityDelay);
    }

    inline float couplingGain (float coupling) noexcept { return coupling * 0.4f; }

    // The springs' self-feedback falls as the coupling between them rises.
    inline float feedbackGain (float coupling, float resonance) noexcept { return (0.95f - coupling * 0.3f) * resonance; }
}
