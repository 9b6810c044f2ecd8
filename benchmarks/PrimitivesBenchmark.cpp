#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include "dsp/AllpassCascade.h"
#include "dsp/ChunkedSpringPair.h"
#include "dsp/LinearDelayLine.h"
#include "dsp/PortableMath.h"
#include "dsp/PortableMathVectors.h"
#include "dsp/SpringLine.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The engine's primitives one at a time, so that a change in one shows here
// instead of hiding inside processBlock. Each call works on one segment of the
// chunked engine (512 frames) and the counters give the time of one unit of
// work: per_value for the tanh and the sine, per_read for the delay-line reads,
// per_stage_frame for the all-pass cascades (one stage of one spring on one
// frame). The vector forms run the instruction set Highway dispatches to on
// this machine, named in the label (AVX3 is Highway's name for AVX-512).
namespace
{
    constexpr int frames = ChunkedSpringPair::segmentLength;

    // The instruction set the dispatched calls run: the best one that is both
    // compiled in and supported by this CPU.
    const char* dispatchedTarget()
    {
        const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
        return hwy::TargetName (targets & -targets);
    }

    // The CPU time per unit of work, which the console shows with its unit (for example "per_read=1.1ns").
    void countPerUnit (benchmark::State& state, const char* counter, double unitsPerIteration)
    {
        state.counters[counter] = benchmark::Counter ((double) state.iterations() * unitsPerIteration,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    std::vector<float> uniformValues (float low, float high, int count, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (low, high);
        std::vector<float> values ((size_t) count);

        for (auto& v : values)
            v = distribution (generator);

        return values;
    }

    // What the saturators see: mostly within [-4, 4] (a hot input through the
    // drive, a loud spring), every eighth value further out, up to the range
    // where tanh has reached 1.
    std::vector<float> tanhInputs()
    {
        auto values = uniformValues (-4.0f, 4.0f, frames, 1);
        const auto far = uniformValues (-30.0f, 30.0f, frames / 8, 2);

        for (size_t i = 0; i < far.size(); ++i)
            values[i * 8 + 3] = far[i];

        return values;
    }

    // The oscillator's phase, one cycle as radians: [0, 2π).
    std::vector<float> sineInputs() { return uniformValues (0.0f, SpringLine::twoPi, frames, 3); }

    using ArrayFunction = void (*) (const float*, float*, int) noexcept;
    using ValueFunction = float (*) (float) noexcept;

    void arrayOfValues (benchmark::State& state, ArrayFunction over, const std::vector<float>& in)
    {
        std::vector<float> out ((size_t) frames);

        for (auto _ : state)
        {
            over (in.data(), out.data(), frames);
            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }

        state.SetLabel (dispatchedTarget());
        countPerUnit (state, "per_value", frames);
    }

    void valueByValue (benchmark::State& state, ValueFunction function, const std::vector<float>& in)
    {
        std::vector<float> out ((size_t) frames);

        for (auto _ : state)
        {
            for (int j = 0; j < frames; ++j)
                out[(size_t) j] = function (in[(size_t) j]);

            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }

        countPerUnit (state, "per_value", frames);
    }

    void tanhValues (benchmark::State& state, bool vector)
    {
        if (vector)
            arrayOfValues (state, portable_math::tanhOver, tanhInputs());
        else
            valueByValue (state, portable_math::tanh, tanhInputs());
    }

    void sineValues (benchmark::State& state, bool vector)
    {
        if (vector)
            arrayOfValues (state, portable_math::sinOver, sineInputs());
        else
            valueByValue (state, portable_math::sin, sineInputs());
    }

    enum class Read
    {
        run,        // the modulated main-line read: the delay moves by less than a sample across a register
        jumps,      // the delay jumps from frame to frame, so every register is gathered
        oneDelay,   // the density comb's read, every frame at the same delay
        perSample,  // the run's delays one popSample at a time, as short runs are read
    };

    // The delays are around the default "Size" (500 samples). The ring is kept
    // small enough to stay in cache: in the engine the reads land on what was
    // pushed one delay ago, still cached, and reading the main line's
    // 250,000 slots without those pushes would time the memory, not the read.
    void delayLineReads (benchmark::State& state, Read read)
    {
        constexpr float baseDelay = 500.0f;
        constexpr double twoPi = 6.283185307179586;
        LinearDelayLine line (SpringLine::maxDensityDelay);
        const auto contents = uniformValues (-0.25f, 0.25f, line.getMaximumDelayInSamples() + 8, 4);
        line.pushSamples (contents.data(), (int) contents.size());

        std::vector<float> delays ((size_t) frames);

        if (read == Read::jumps)
        {
            delays = uniformValues (baseDelay - 50.0f, baseDelay + 50.0f, frames, 5);
        }
        else
        {
            // The deepest "Mod Depth" (50 samples) at 1 Hz, from where the sweep is fastest.
            for (int j = 0; j < frames; ++j)
                delays[(size_t) j] = baseDelay + 50.0f * (float) std::sin (twoPi * j / 48000.0);
        }

        line.setDelay (223.4f); // the default density delay, for the comb's read
        std::vector<float> out ((size_t) frames);

        for (auto _ : state)
        {
            switch (read)
            {
                case Read::run:
                case Read::jumps:
                    line.popSamples (delays.data(), out.data(), frames);
                    break;

                case Read::oneDelay:
                    line.popSamplesAtCurrentDelay (out.data(), frames);
                    break;

                case Read::perSample:
                    for (int j = 0; j < frames; ++j)
                        out[(size_t) j] = line.popSample (delays[(size_t) j]);
                    break;
            }

            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }

        if (read != Read::perSample)
            state.SetLabel (dispatchedTarget());

        countPerUnit (state, "per_read", frames);
    }

    // Both springs' cascades at the same stage count, as the engine runs them
    // (interleaved), without the damping low-pass. Every segment starts from
    // the same noise: fed back its own output, the loop through an all-pass
    // neither grows nor decays and its rounding would drift from run to run.
    // The copy costs little beside the cascades, even at one stage.
    void allpassCascades (benchmark::State& state)
    {
        const int stages = (int) state.range (0);
        const auto coeffs = uniformValues (0.0f, 0.985f, 2 * stages, 6);
        const auto noise = uniformValues (-0.25f, 0.25f, 2 * frames, 7);
        std::vector<float> states ((size_t) (2 * stages), 0.0f);
        std::vector<float> samples ((size_t) (2 * frames));

        const AllpassCascadeRun a { states.data(), coeffs.data(), stages, samples.data() };
        const AllpassCascadeRun b { states.data() + stages, coeffs.data() + stages, stages, samples.data() + frames };

        for (auto _ : state)
        {
            std::copy (noise.begin(), noise.end(), samples.begin());
            runAllpassCascades (a, b, frames);
            benchmark::DoNotOptimize (samples.data());
            benchmark::ClobberMemory();
        }

        state.SetLabel (dispatchedTarget());
        countPerUnit (state, "per_stage_frame", 2.0 * stages * frames);
    }
}

BENCHMARK_CAPTURE (tanhValues, vector, true);
BENCHMARK_CAPTURE (tanhValues, scalar, false);
BENCHMARK_CAPTURE (sineValues, vector, true);
BENCHMARK_CAPTURE (sineValues, scalar, false);

BENCHMARK_CAPTURE (delayLineReads, run, Read::run);
BENCHMARK_CAPTURE (delayLineReads, jumps, Read::jumps);
BENCHMARK_CAPTURE (delayLineReads, oneDelay, Read::oneDelay);
BENCHMARK_CAPTURE (delayLineReads, perSample, Read::perSample);

BENCHMARK (allpassCascades)->ArgName ("stages")->Arg (1)->Arg (32)->Arg (256);

BENCHMARK_MAIN();
