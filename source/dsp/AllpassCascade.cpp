// Compiled once per instruction set by Highway's foreach_target; the code
// below the namespace opening is repeated for each of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/AllpassCascade.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "dsp/AllpassCascade.h"

#include <algorithm>

#if HWY_ARCH_ARM_A64
// Every 64-bit Arm processor has NEON: the scalable-vector targets (SVE, SVE2)
// run the cascade on its registers (see below).
namespace allpass_cascade::N_NEON
{
    void RunCascades (const AllpassCascadeRun* runs, int count);
}
#endif

HWY_BEFORE_NAMESPACE();
namespace allpass_cascade
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    using D = hn::ScalableTag<float>;
    using DI = hn::RebindToSigned<D>;

    // The low-pass after a cascade, on one of its output samples.
    HWY_INLINE float lowpassed (AllpassCascadeRun::Lowpass& lowpass, float y)
    {
        lowpass.state = lowpass.pass * (y - lowpass.state) + lowpass.state;
        return lowpass.state * lowpass.gain;
    }

#if HWY_HAVE_SCALABLE && HWY_ARCH_ARM_A64
    // The wavefront below holds its stages in arrays of registers, which
    // registers of a size known only at run time cannot be. On SVE it runs on
    // NEON's 128-bit registers instead: the plain loop, one stage after the
    // other, would leave the processor waiting on each stage.
    void RunCascades (const AllpassCascadeRun* runs, int count) { N_NEON::RunCascades (runs, count); }
#elif HWY_HAVE_SCALABLE
    // Other scalable vectors (RISC-V's) run the plain loop, which gives the same bits.
    void RunCascades (const AllpassCascadeRun* runs, int count)
    {
        for (int n = 0; n < 2; ++n)
            for (int j = 0; j < count; ++j)
            {
                float y = runs[n].samples[j];

                for (int i = 0; i < runs[n].stageCount; ++i)
                {
                    const float c = runs[n].coeffs[i];
                    const float t = runs[n].states[i] - c * y;
                    runs[n].states[i] = t * c + y;
                    y = t;
                }

                runs[n].samples[j] = runs[n].lowpass != nullptr ? lowpassed (*runs[n].lowpass, y) : y;
            }
    }
#else
    constexpr int maxVectorsPerPass = 4;
    constexpr int maxLanes = HWY_MAX_BYTES / (int) sizeof (float);

    // Runs stages first .. first + stages - 1 (at most vectors × lanes of them)
    // of one or two cascades over the samples. The stages sit at the end of the
    // register group, so the last stage is always the last lane; lane r (counted
    // from the pass's first stage) works on sample m - r at step m. Lanes
    // outside the stages, or whose sample lies outside the run (while the
    // wavefront fills and drains), keep their state.
    //
    // Each stage does exactly the scalar operations: a multiply, a subtraction,
    // a multiply and an addition, in that order and never fused.
    // A pass that ends the cascade also runs its low-pass, if it has one.
    template <int vectors, int cascades>
    void runPass (const AllpassCascadeRun* runs, int first, int stages, int count, bool last)
    {
        const D d;
        const DI di;
        const int lanes = (int) hn::Lanes (d);
        const int width = vectors * lanes;
        const int offset = width - stages;

        constexpr auto springs = (size_t) cascades, registers = (size_t) vectors;
        constexpr auto stride = (size_t) (maxVectorsPerPass * maxLanes);

        HWY_ALIGN float localStates[springs][stride] = {};
        HWY_ALIGN float localCoeffs[springs][stride] = {};
        hn::Vec<D> s[springs][registers], c[springs][registers], y[springs][registers], rotated[springs][registers];
        hn::Vec<DI> relative[registers];

        for (int k = 0; k < vectors; ++k)
            relative[k] = hn::Iota (di, k * lanes - offset);

        // Only the first register can hold lanes before the first stage, and
        // the input enters it at lane `offset`.
        const auto inputLane = hn::RebindMask (d, hn::Eq (relative[0], hn::Zero (di)));
        const auto inStages = hn::RebindMask (d, hn::Lt (hn::Set (di, -1), relative[0]));

        for (int n = 0; n < cascades; ++n)
        {
            std::copy (runs[n].states + first, runs[n].states + first + stages, localStates[n] + offset);
            std::copy (runs[n].coeffs + first, runs[n].coeffs + first + stages, localCoeffs[n] + offset);

            for (int k = 0; k < vectors; ++k)
            {
                s[n][k] = hn::Load (d, localStates[n] + k * lanes);
                c[n][k] = hn::Load (d, localCoeffs[n] + k * lanes);
                y[n][k] = hn::Zero (d);
            }

            y[n][0] = hn::IfThenElse (inputLane, hn::Set (d, runs[n].samples[0]), y[n][0]);
        }

        // Each lane takes the lane below it; lane 0 takes the last lane of the
        // register before (or, in the first register, the next input sample).
        HWY_ALIGN int32_t rotation[maxLanes];
        for (int i = 0; i < lanes; ++i)
            rotation[i] = (i + lanes - 1) % lanes;

        const auto rotate = hn::SetTableIndices (d, rotation);
        const auto firstLane = hn::FirstN (d, 1);
        const auto minusOne = hn::Set (di, -1);
        const int steps = count + stages - 1;
        // Copied, so that the output stores cannot make the compiler reload them.
        AllpassCascadeRun::Lowpass lowpasses[springs] {};
        bool lowpassing[springs] {};

        for (int n = 0; n < cascades; ++n)
            if ((lowpassing[n] = last && runs[n].lowpass != nullptr))
                lowpasses[n] = *runs[n].lowpass;

        for (int m = 0; m < steps; ++m)
        {
            const bool edge = m < stages - 1 || m >= count;
            const auto upTo = hn::Set (di, m + 1);
            const auto after = hn::Set (di, m - count);

            for (int k = 0; k < vectors; ++k)
            {
                for (int n = 0; n < cascades; ++n)
                {
                    const auto t = hn::Sub (s[n][k], hn::Mul (c[n][k], y[n][k]));
                    const auto next = hn::Add (hn::Mul (t, c[n][k]), y[n][k]);

                    if (edge)
                    {
                        const auto active = hn::And (hn::And (hn::Lt (relative[k], upTo), hn::Lt (after, relative[k])),
                                                     hn::Lt (minusOne, relative[k]));
                        s[n][k] = hn::IfThenElse (hn::RebindMask (d, active), next, s[n][k]);
                    }
                    else if (k == 0 && offset > 0)
                        s[n][k] = hn::IfThenElse (inStages, next, s[n][k]);
                    else
                        s[n][k] = next;

                    rotated[n][k] = hn::TableLookupLanes (t, rotate);
                }
            }

            for (int n = 0; n < cascades; ++n)
            {
                // The last lane, now in lane 0 of the last rotated register, is the
                // last stage's output for sample m - (stages - 1).
                if (m >= stages - 1)
                {
                    const float out = hn::GetLane (rotated[n][vectors - 1]);
                    runs[n].samples[m - stages + 1] = lowpassing[n] ? lowpassed (lowpasses[n], out) : out;
                }

                for (int k = vectors - 1; k > 0; --k)
                    y[n][k] = hn::IfThenElse (firstLane, rotated[n][k - 1], rotated[n][k]);

                y[n][0] = m + 1 < count ? hn::IfThenElse (inputLane, hn::Set (d, runs[n].samples[m + 1]), rotated[n][0])
                                        : rotated[n][0];
            }
        }

        for (int n = 0; n < cascades; ++n)
        {
            if (lowpassing[n])
                runs[n].lowpass->state = lowpasses[n].state;

            for (int k = 0; k < vectors; ++k)
                hn::Store (s[n][k], d, localStates[n] + k * lanes);

            std::copy (localStates[n] + offset, localStates[n] + width, runs[n].states + first);
        }
    }

    template <int cascades>
    void runPasses (const AllpassCascadeRun* runs, int count)
    {
        const int lanes = (int) hn::Lanes (D());
        const int perPass = maxVectorsPerPass * lanes;
        const int stageCount = runs[0].stageCount;

        for (int first = 0; first < stageCount; first += perPass)
        {
            const int stages = std::min (perPass, stageCount - first);

            switch ((stages + lanes - 1) / lanes)
            {
                case 1: runPass<1, cascades> (runs, first, stages, count, first + stages == stageCount); break;
                case 2: runPass<2, cascades> (runs, first, stages, count, first + stages == stageCount); break;
                case 3: runPass<3, cascades> (runs, first, stages, count, first + stages == stageCount); break;
                default: runPass<4, cascades> (runs, first, stages, count, first + stages == stageCount); break;
            }
        }
    }

    void RunCascades (const AllpassCascadeRun* runs, int count)
    {
        if (count <= 0)
            return;

        // A cascade of no stages still has its low-pass.
        for (int n = 0; n < 2; ++n)
            if (runs[n].stageCount <= 0 && runs[n].lowpass != nullptr)
                for (int j = 0; j < count; ++j)
                    runs[n].samples[j] = lowpassed (*runs[n].lowpass, runs[n].samples[j]);

        if (runs[0].stageCount == runs[1].stageCount)
        {
            runPasses<2> (runs, count);
            return;
        }

        runPasses<1> (runs, count);
        runPasses<1> (runs + 1, count);
    }
#endif
} // namespace HWY_NAMESPACE
} // namespace allpass_cascade
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace allpass_cascade
{
    HWY_EXPORT (RunCascades);
}

void runAllpassCascades (const AllpassCascadeRun& a, const AllpassCascadeRun& b, int count) noexcept
{
    const AllpassCascadeRun runs[] = { a, b };
    HWY_DYNAMIC_DISPATCH (allpass_cascade::RunCascades) (runs, count);
}
#endif
