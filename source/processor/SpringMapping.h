#pragma once

#include "dsp/PortableMath.h"
#include "dsp/SpringLine.h"
#include "processor/ParameterTable.h"

#include <algorithm>
#include <array>
#include <tuple>

// How parameter values become the springs' settings, one single-precision
// operation at a time. Block processing runs the springs with what
// fromParameters gives, and the tail length is found from the same call, so
// the two cannot disagree.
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

    struct Spring
    {
        float baseDelay, modDepth, densityDelay, dampingCoeff;
    };

    struct Pair
    {
        Spring a, b;
        int stageCount;
        float feedbackGain, couplingGain, lfoRate;
    };

    // Everything both springs run from the parameters' plain values (in the
    // table's order) and the two dispersion tables; the stage coefficients go
    // to stagesA and stagesB, stageCount of them each. The wet gain and the dry
    // mute act on the output only and are not here.
    template <typename Table>
    Pair fromParameters (const std::array<float, ParameterTable::count>& values,
                         const Table& tableA, const Table& tableB,
                         float* stagesA, float* stagesB) noexcept
    {
        using ParameterTable::indexOf;

        const float width = std::get<indexOf ("width")> (values);
        const float resonance = std::get<indexOf ("resonance")> (values);
        const float coupling = std::get<indexOf ("coupling")> (values);
        const float damping = std::get<indexOf ("damping")> (values);
        const float lfoDepth = std::get<indexOf ("lfoDepth")> (values);

        const float ratio = pitchRatio (std::get<indexOf ("pitch")> (values));
        const int stages = stageCount (std::get<indexOf ("numStages")> (values));

        for (int i = 0; i < stages; ++i)
        {
            stagesA[i] = stageCoeff (tableA[(size_t) i], i, stages, ratio);
            stagesB[i] = stageCoeff (tableB[(size_t) i], i, stages, ratio);
        }

        const auto spring = [&] (float baseDelay, float density) {
            return Spring { baseDelay, modDepth (lfoDepth, ratio), densityDelay (density, ratio), dampingCoeff (damping, ratio) };
        };

        Pair pair;
        pair.a = spring (baseDelayA (width, ratio), std::get<indexOf ("densityA")> (values));
        pair.b = spring (baseDelayB (width, ratio), std::get<indexOf ("densityB")> (values));
        pair.stageCount = stages;
        pair.feedbackGain = feedbackGain (coupling, resonance);
        pair.couplingGain = couplingGain (coupling);
        pair.lfoRate = std::get<indexOf ("lfoRate")> (values);
        return pair;
    }
}
