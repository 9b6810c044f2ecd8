#pragma once

#include "dsp/SpringPair.h"

// The block engine: the output bits of processSpringPairPerSample, computed in
// chunks so that independent work overlaps instead of waiting in one chain.
//
// A spring hears itself and the other spring only through what is pushed into
// its main delay line, and reads that line some whole number of samples back.
// In a chunk where sample k is read at least k + 1 samples back, every read
// reaches only samples pushed before the chunk began. So per chunk both
// springs read their main lines for the whole chunk, run their density combs,
// dispersion cascades, damping and saturation over it, and only then are the
// chunk's values pushed into the main lines, in frame order, coupled exactly as
// the per-sample engine couples them. Where the delay is too short for a useful
// chunk (a tiny "Size", a modulation sweeping near zero) the frames run one by
// one through the per-sample engine, on the same state.
struct ChunkedSpringPair
{
    static constexpr int segmentLength = 512;

    // Below this many frames a chunk costs more than it saves.
    static constexpr int shortestChunk = 4;

    // Delay-line reads in runs shorter than this many frames go one by one; see readAndComb.
    static constexpr int shortestVectorRun = 32;

    ChunkedSpringPair() noexcept;

    // Same arguments and result as processSpringPairPerSample.
    void process (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                  float* left, float* right, int numSamples) noexcept;

    struct SpringScratch
    {
        alignas (64) float delay[segmentLength];
        alignas (64) int wholeDelay[segmentLength];
        alignas (64) float signal[segmentLength];
        alignas (64) float combed[segmentLength];
    };

    alignas (64) float input[segmentLength];
    alignas (64) float phase[segmentLength];
    alignas (64) float sine[segmentLength];
    SpringScratch scratchA, scratchB;

private:
    void processSegment (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                         float* left, float* right, int numSamples) noexcept;
    void runChunk (SpringLine& a, SpringLine& b, const SpringPairSettings& settings,
                   float* left, float* right, int start, int length) noexcept;
};
