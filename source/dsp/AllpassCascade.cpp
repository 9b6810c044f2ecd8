// Compiled once per instruction set by Highway's foreach_target; the code
// below the namespace opening is repeated for each of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/AllpassCascade.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "dsp/AllpassCascade.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace allpass_cascade
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    using D = hn::ScalableTag<float>;
    using DI = hn::RebindToSigned<D>;

    constexpr int maxVectorsPerPass = 4;
    constexpr int maxLanes = HWY_MAX_BYTES / (int) sizeof (float);

    // Runs `stages` (at most vectors × lanes) consecutive stages over the samples.
    // The stages sit at the end of the register group, so the last stage is
    // always the last lane; lane r (counted from the first stage) works on
    // sample m - r at step m. Lanes outside the stages, or whose sample lies
    // outside the chunk (while the wavefront fills and drains), keep their state.
    //
    // Each stage does exactly the scalar operations: a multiply, a subtraction,
    // a multiply and an addition, in that order and never fused.
    template <int vectors>
    void runPass (float* HWY_RESTRICT states, const float* HWY_RESTRICT coeffs, int stages,
                  float* HWY_RESTRICT samples, int count)
    {
        const D d;
        const DI di;
        const int lanes = (int) hn::Lanes (d);
        const int width = vectors * lanes;
        const int offset = width - stages;

        HWY_ALIGN float localStates[maxVectorsPerPass * maxLanes] = {};
        HWY_ALIGN float localCoeffs[maxVectorsPerPass * maxLanes] = {};
        std::copy (states, states + stages, localStates + offset);
        std::copy (coeffs, coeffs + stages, localCoeffs + offset);

        hn::Vec<D> s[vectors], c[vectors], y[vectors], rotated[vectors];
        hn::Vec<DI> relative[vectors];

        for (int k = 0; k < vectors; ++k)
        {
            s[k] = hn::Load (d, localStates + k * lanes);
            c[k] = hn::Load (d, localCoeffs + k * lanes);
            y[k] = hn::Zero (d);
            relative[k] = hn::Iota (di, k * lanes - offset);
        }

        // Each lane takes the lane below it; lane 0 takes the last lane of the
        // register before (or, for the first stage, the next input sample).
        HWY_ALIGN int32_t rotation[maxLanes];
        for (int i = 0; i < lanes; ++i)
            rotation[i] = (i + lanes - 1) % lanes;

        const auto rotate = hn::SetTableIndices (d, rotation);
        const auto firstLane = hn::FirstN (d, 1);

        const int inputVector = offset / lanes;
        const auto inputLane = hn::RebindMask (d, hn::Eq (relative[inputVector], hn::Zero (di)));
        const auto minusOne = hn::Set (di, -1);

        y[inputVector] = hn::IfThenElse (inputLane, hn::Set (d, samples[0]), y[inputVector]);

        const int steps = count + stages - 1;

        for (int m = 0; m < steps; ++m)
        {
            const bool edge = m < stages - 1 || m >= count || offset > 0;
            const auto upTo = hn::Set (di, m + 1);
            const auto after = hn::Set (di, m - count);

            for (int k = 0; k < vectors; ++k)
            {
                const auto t = hn::Sub (s[k], hn::Mul (c[k], y[k]));
                const auto next = hn::Add (hn::Mul (t, c[k]), y[k]);

                if (edge)
                {
                    const auto active = hn::And (hn::And (hn::Lt (relative[k], upTo), hn::Lt (after, relative[k])),
                                                 hn::Lt (minusOne, relative[k]));
                    s[k] = hn::IfThenElse (hn::RebindMask (d, active), next, s[k]);
                }
                else
                {
                    s[k] = next;
                }

                rotated[k] = hn::TableLookupLanes (t, rotate);
            }

            // The last lane, now in lane 0 of the last rotated register, is the
            // last stage's output for sample m - (stages - 1).
            if (m >= stages - 1)
                samples[m - stages + 1] = hn::GetLane (rotated[vectors - 1]);

            for (int k = vectors - 1; k > 0; --k)
                y[k] = hn::IfThenElse (firstLane, rotated[k - 1], rotated[k]);

            y[0] = rotated[0];

            if (m + 1 < count)
                y[inputVector] = hn::IfThenElse (inputLane, hn::Set (d, samples[m + 1]), y[inputVector]);
        }

        for (int k = 0; k < vectors; ++k)
            hn::Store (s[k], d, localStates + k * lanes);

        std::copy (localStates + offset, localStates + width, states);
    }

    void RunCascade (float* HWY_RESTRICT states, const float* HWY_RESTRICT coeffs, int stageCount,
                     float* HWY_RESTRICT samples, int count)
    {
        if (count <= 0)
            return;

        const int lanes = (int) hn::Lanes (D());
        const int perPass = maxVectorsPerPass * lanes;

        for (int first = 0; first < stageCount; first += perPass)
        {
            const int stages = std::min (perPass, stageCount - first);

            switch ((stages + lanes - 1) / lanes)
            {
                case 1: runPass<1> (states + first, coeffs + first, stages, samples, count); break;
                case 2: runPass<2> (states + first, coeffs + first, stages, samples, count); break;
                case 3: runPass<3> (states + first, coeffs + first, stages, samples, count); break;
                default: runPass<4> (states + first, coeffs + first, stages, samples, count); break;
            }
        }
    }
} // namespace HWY_NAMESPACE
} // namespace allpass_cascade
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace allpass_cascade
{
    HWY_EXPORT (RunCascade);
}

void runAllpassCascade (float* states, const float* coeffs, int stageCount, float* samples, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (allpass_cascade::RunCascade) (states, coeffs, stageCount, samples, count);
}
#endif
