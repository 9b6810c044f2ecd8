#include "dsp/ChunkedSpringPair.h"

#include "dsp/AllpassCascade.h"
#include "dsp/PortableMathVectors.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    // The delay each frame reads the main line at, as SpringLine::processSample works it out.
    void computeReadDelays (const SpringLine& spring, const float* sine, ChunkedSpringPair::SpringScratch& scratch,
                            int numSamples) noexcept
    {
        const float longestRead = (float) spring.mainDelay.getMaximumDelayInSamples() - SpringLine::readGuard;

        for (int j = 0; j < numSamples; ++j)
        {
            const float modulated = sine[j] * spring.modDepth + spring.baseDelay;
            const float delay = modulated >= 0.0f ? std::min (modulated, longestRead) : 0.0f;
            scratch.delay[j] = delay;
            // What the line will take as the whole part (it clamps below zero to zero).
            scratch.wholeDelay[j] = (int) delay;
        }
    }

    // Main-line reads and the density comb for a chunk. The comb reads its own
    // line at its whole delay or further back, before it pushes, so over a piece
    // no longer than that delay every read reaches only what was pushed before
    // the piece: the piece is read in one go, then pushed. Either line is read a
    // SIMD register of frames at a time, except in short runs: there the calls
    // cost more than they save, and a short comb would read back a register at
    // a time what it pushed a moment ago one sample at a time, which the
    // processor cannot hand on to a wide load without waiting for the stores.
    void readAndComb (SpringLine& spring, ChunkedSpringPair::SpringScratch& scratch, int start, int length) noexcept
    {
        constexpr int shortRun = ChunkedSpringPair::shortestVectorRun;
        const float g = spring.densityGain;
        auto& comb = spring.densityDelay;
        float* const signal = scratch.signal + start;
        float* const combed = scratch.combed + start;

        if (length >= shortRun)
            spring.mainDelay.popSamples (scratch.delay + start, signal, length);
        else
            for (int j = 0; j < length; ++j)
                signal[j] = spring.mainDelay.popSample (scratch.delay[start + j]);

        if (length < shortRun || comb.getWholeDelay() < shortRun)
        {
            for (int j = 0; j < length; ++j)
            {
                const float a = comb.popSample (-1.0f);
                const float w = signal[j];
                comb.pushSample (a * g + w);
                signal[j] = a - w * g;
            }

            return;
        }

        for (int done = 0; done < length;)
        {
            const int piece = std::min (length - done, comb.getWholeDelay());
            comb.popSamplesAtCurrentDelay (combed + done, piece);

            for (int j = done; j < done + piece; ++j)
            {
                const float a = combed[j];
                const float w = signal[j];
                combed[j] = a * g + w;
                signal[j] = a - w * g;
            }

            comb.pushSamples (combed + done, piece);
            done += piece;
        }
    }

    AllpassCascadeRun cascadeOf (SpringLine& spring, ChunkedSpringPair::SpringScratch& scratch, int start,
                                 AllpassCascadeRun::Lowpass& damping) noexcept
    {
        return { spring.stageStates, spring.stageCoeffs, std::min (spring.activeStages, SpringLine::maxStages),
                 scratch.signal + start, &damping };
    }
}

ChunkedSpringPair::ChunkedSpringPair() noexcept
{
    // Picks the instruction set now, not on the audio thread's first block.
    const AllpassCascadeRun nothing { nullptr, nullptr, 0, nullptr, nullptr };
    runAllpassCascades (nothing, nothing, 0);
    portable_math::tanhOver (nullptr, nullptr, 0);
    portable_math::sinOver (nullptr, nullptr, 0);
}

void ChunkedSpringPair::process (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                                 float* left, float* right, int numSamples) noexcept
{
    // The processor keeps both oscillators in step, so one sine serves both. A
    // pair whose phases were set apart gets the per-sample engine.
    if (! sameBits (a.lfoPhase, b.lfoPhase))
    {
        processSpringPairPerSample (a, b, settings, left, right, numSamples);
        return;
    }

    for (int start = 0; start < numSamples; start += segmentLength)
        processSegment (a, b, settings, left + start, right != nullptr ? right + start : nullptr,
                        std::min (segmentLength, numSamples - start));
}

void ChunkedSpringPair::processSegment (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                                        float* left, float* right, int numSamples) noexcept
{
    // Work that depends on no spring state, over the whole segment, with the
    // tanh and the sine a register of frames at a time.
    for (int j = 0; j < numSamples; ++j)
    {
        const float l = left[j];
        input[j] = springInputDrive (l + (right != nullptr ? right[j] : l));
    }

    portable_math::tanhOver (input, input, numSamples);

    for (int j = 0; j < numSamples; ++j)
        input[j] = finiteOrSilence (input[j]);

    const float phaseStep = settings.lfoRate / (float) settings.sampleRate;
    float p = a.lfoPhase;

    for (int j = 0; j < numSamples; ++j)
    {
        p = p + phaseStep;

        if (p >= 1.0f)
            p = p - 1.0f;

        phase[j] = p;
    }

    for (int j = 0; j < numSamples; ++j)
        sine[j] = phase[j] * SpringLine::twoPi;

    portable_math::sinOver (sine, sine, numSamples);

    computeReadDelays (a, sine, scratchA, numSamples);
    computeReadDelays (b, sine, scratchB, numSamples);

    for (int j = 0; j < numSamples;)
    {
        // The longest chunk from j in which frame j + k reads at least k + 1 back.
        int length = 0;

        while (j + length < numSamples && scratchA.wholeDelay[j + length] > length
               && scratchB.wholeDelay[j + length] > length)
            ++length;

        if (length >= shortestChunk)
        {
            runChunk (a, b, settings, left, right, j, length);
            j += length;
            continue;
        }

        float outA, outB;
        stepSpringPair (a, b, settings, input[j], outA, outB);
        // Both dry samples are read before either output is written: a host may
        // hand over one buffer for both channels.
        const float l = left[j];
        const float r = right != nullptr ? right[j] : l;
        left[j] = mixedOutput (settings, outA, l);

        if (right != nullptr)
            right[j] = mixedOutput (settings, outB, r);

        ++j;
    }
}

void ChunkedSpringPair::runChunk (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                                  float* left, float* right, int start, int length) noexcept
{
    const int end = start + length;

    readAndComb (a, scratchA, start, length);
    readAndComb (b, scratchB, start, length);

    // The damping low-pass and the saturator's drive run inside the cascades,
    // frame by frame, then the saturators over the chunk a register at a time;
    // their outputs depend on nothing the pushes below change.
    AllpassCascadeRun::Lowpass dampingA { 1.0f - a.dampingCoeff, a.lowpassState, SpringLine::saturatorDrive };
    AllpassCascadeRun::Lowpass dampingB { 1.0f - b.dampingCoeff, b.lowpassState, SpringLine::saturatorDrive };
    runAllpassCascades (cascadeOf (a, scratchA, start, dampingA), cascadeOf (b, scratchB, start, dampingB), length);
    a.lowpassState = dampingA.state;
    b.lowpassState = dampingB.state;

    portable_math::tanhOver (scratchA.signal + start, scratchA.signal + start, length);
    portable_math::tanhOver (scratchB.signal + start, scratchB.signal + start, length);

    // The pushes, frame by frame: A hears B's previous output, B hears A's new one.
    const float gain = settings.feedbackGain;
    const float coupling = settings.couplingGain;
    float lastA = a.lastOutput, lastB = b.lastOutput;
    float highpassA = a.feedbackHighpassState, highpassB = b.feedbackHighpassState;

    for (int j = start; j < end; ++j)
    {
        const float outA = scratchA.signal[j];
        const float outB = scratchB.signal[j];
        const float x = input[j];

        const float fedBackA = gain * lastA;
        highpassA = (fedBackA - highpassA) * SpringLine::feedbackSmoothing + highpassA;
        a.mainDelay.pushSample ((fedBackA - highpassA) + (coupling * lastB + x));
        lastA = outA;

        const float fedBackB = gain * lastB;
        highpassB = (fedBackB - highpassB) * SpringLine::feedbackSmoothing + highpassB;
        b.mainDelay.pushSample ((fedBackB - highpassB) + (coupling * lastA + x));
        lastB = outB;

        const float l = left[j];
        const float r = right != nullptr ? right[j] : l;
        left[j] = mixedOutput (settings, lastA, l);

        if (right != nullptr)
            right[j] = mixedOutput (settings, lastB, r);
    }

    a.lastOutput = lastA;
    b.lastOutput = lastB;
    a.feedbackHighpassState = highpassA;
    b.feedbackHighpassState = highpassB;
    a.lfoPhase = phase[end - 1];
    b.lfoPhase = phase[end - 1];
}
