#pragma once

#include "dsp/InterpolatedReads.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

// A single-channel delay line with linear interpolation that returns exactly
// what juce::dsp::DelayLine<float, Linear> returns for the same calls: the same
// ring of slots, the same clamping of the delay, the same interpolation
// formula. It exists because the block engine reads a whole chunk of samples
// in a row and needs those reads inlined and free of the framework's modulo
// per sample; the framework's arithmetic is kept, only the index wrapping is
// done by comparison instead of division.
//
// The framework's ring holds one slot more from JUCE 8 on (maximum delay + 2
// instead of + 1); the line follows the version it is built with, so that even
// reads at the very ends of the ring agree. The build says which
// (source/dsp/CMakeLists.txt); the engine itself includes no framework header.
class LinearDelayLine
{
public:
    static constexpr int spareSlots = TARROWIN_DELAY_RING_SPARE_SLOTS;

    explicit LinearDelayLine (int maximumDelayInSamples) { setMaximumDelayInSamples (maximumDelayInSamples); }

    // Sizes the ring and clears it; allocates, so never on the audio thread.
    void setMaximumDelayInSamples (int maximumDelayInSamples)
    {
        totalSize = std::max (4, maximumDelayInSamples + spareSlots);
        slots.assign ((size_t) totalSize, 0.0f);
        reset();
    }

    // Clears the contents and both positions; keeps the delay.
    void reset() noexcept
    {
        std::fill (slots.begin(), slots.end(), 0.0f);
        writePos = 0;
        readPos = 0;
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - spareSlots; }

    void setDelay (float newDelayInSamples) noexcept
    {
        const auto upperLimit = (float) getMaximumDelayInSamples();
        // The framework's jlimit, except that a NaN (undefined behaviour there) reads at 0.
        delay = newDelayInSamples < 0.0f ? 0.0f
              : (upperLimit < newDelayInSamples ? upperLimit
              : (std::isnan (newDelayInSamples) ? 0.0f : newDelayInSamples));
        // The delay is never negative here, so truncation is the framework's floor.
        delayInt = (int) delay;
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    // How many whole samples back the current delay reaches.
    int getWholeDelay() const noexcept { return delayInt; }

    void pushSample (float sample) noexcept
    {
        slots[(size_t) writePos] = sample;
        writePos = writePos == 0 ? totalSize - 1 : writePos - 1;
    }

    // A negative (or NaN) delay keeps the current one, as in the framework.
    float popSample (float delayInSamples) noexcept
    {
        if (delayInSamples >= 0.0f)
            setDelay (delayInSamples);

        int index1 = readPos + delayInt;
        int index2 = index1 + 1;

        if (index2 >= totalSize)
        {
            // Within the maximum delay one subtraction wraps both; only a delay
            // left over from a longer line can need the framework's modulo.
            if (index2 < 2 * totalSize)
            {
                index1 = index1 >= totalSize ? index1 - totalSize : index1;
                index2 -= totalSize;
            }
            else
            {
                index1 %= totalSize;
                index2 %= totalSize;
            }
        }

        const float value1 = slots[(size_t) index1];
        const float value2 = slots[(size_t) index2];
        readPos = readPos == 0 ? totalSize - 1 : readPos - 1;
        return value1 + delayFrac * (value2 - value1);
    }

    // The same as count calls of popSample (delays[j]), every delay in
    // [0, maximum delay]; the reads are made a SIMD register at a time.
    // `out` must not overlap `delays`.
    void popSamples (const float* delays, float* out, int count) noexcept
    {
        if (count <= 0)
            return;

        // The vector reads index the ring unchecked, so a delay outside the
        // line (or NaN) reads outside it; results written over the delays
        // would change the last one, which the line keeps as its delay.
        assert (delaysWithinLine (delays, count));
        assert (out + count <= delays || delays + count <= out);

        readInPieces (count, [&] (int done, int position, int length)
        { interpolated_reads::readRing (slots.data(), totalSize, position, delays + done, out + done, length); });
        setDelay (delays[count - 1]);
    }

    // The same as count calls of popSample (-1.0f): all at the current delay.
    void popSamplesAtCurrentDelay (float* out, int count) noexcept
    {
        // A delay left over from a longer line needs the scalar read's modulo.
        if (delayInt > getMaximumDelayInSamples())
        {
            for (int j = 0; j < count; ++j)
                out[j] = popSample (-1.0f);

            return;
        }

        readInPieces (count, [&] (int done, int position, int length)
        { interpolated_reads::readRingAt (slots.data(), totalSize, position, delay, out + done, length); });
    }

    void pushSamples (const float* in, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            pushSample (in[j]);
    }

private:
    bool delaysWithinLine (const float* delays, int count) const noexcept
    {
        const auto maximum = (float) getMaximumDelayInSamples();
        return std::all_of (delays, delays + count, [maximum] (float d) { return d >= 0.0f && d <= maximum; });
    }

    // Splits count reads where the read position wraps from 0 to the top of the
    // ring, so that within a piece it only counts down.
    template <class ReadPiece>
    void readInPieces (int count, ReadPiece&& readPiece) noexcept
    {
        for (int done = 0; done < count;)
        {
            const int length = std::min (count - done, readPos + 1);
            readPiece (done, readPos, length);
            done += length;
            readPos -= length;
            readPos = readPos < 0 ? readPos + totalSize : readPos;
        }
    }

    std::vector<float> slots;
    int totalSize = 4;
    int writePos = 0, readPos = 0;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
