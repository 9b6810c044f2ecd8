#include "Renderer.h"

namespace
{
    // Seconds to frames without overflow: the callers bound the rate and the seconds
    // (384 kHz and 3600 s make 1.4e9 frames), far inside 64 bits.
    juce::int64 framesIn (double seconds, double sampleRate)
    {
        return (juce::int64) std::ceil (seconds * sampleRate);
    }
}

RenderOutcome renderThrough (TarrowinAudioProcessor& processor, int channels, juce::int64 inputLength, double sampleRate,
                             const ReadInput& read, const WriteOutput& write, const RenderRequest& request)
{
    const bool automatic = request.tailSeconds < 0.0;
    const auto longestTail = framesIn (automatic ? AutomaticTail::longestFor (processor) : request.tailSeconds, sampleRate);
    const auto quietLength = framesIn (AutomaticTail::quietSeconds, sampleRate);
    auto longest = inputLength + longestTail;

    juce::AudioBuffer<float> block (channels, request.blockSize);
    juce::MidiBuffer midi;
    RenderOutcome outcome;
    juce::int64 done = 0;
    juce::int64 lastLoudFrame = 0;

    while (done < longest)
    {
        int n = (int) std::min ((juce::int64) request.blockSize, longest - done);
        const int fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - done);
        block.setSize (channels, n, false, false, true);
        block.clear();

        if (fromInput > 0)
        {
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels, 0, fromInput);
            const int got = juce::jlimit (0, fromInput, read (part, done));

            // The input ended inside this block: the rest of it is the tail's silence
            // already, so the blocks fall where they would had its length been known.
            if (got < fromInput)
            {
                for (int ch = 0; ch < channels; ++ch)
                    part.clear (ch, got, fromInput - got);

                inputLength = done + got;
                longest = inputLength + longestTail;
                n = (int) std::min ((juce::int64) n, longest - done);

                if (n == 0)
                    break;

                block.setSize (channels, n, true, false, true);
            }
        }

        processor.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::abs (block.getSample (ch, i)) > AutomaticTail::silence)
                    lastLoudFrame = std::max (lastLoudFrame, done + i + 1);

        // An automatic tail ends a quarter second after the sound fell silent: the
        // block in which that is known is cut there, and rendering stops.
        const auto lastLoud = std::max (inputLength, lastLoudFrame);
        const bool rungOut = automatic && done + n >= inputLength && done + n - lastLoud >= quietLength;
        const auto end = rungOut ? std::max (inputLength, std::min (done + n, lastLoud + quietLength)) : done + n;
        const int keep = (int) (end - done);

        if (keep > 0 && ! write (block, keep))
        {
            outcome.outputFailed = true;
            return outcome;
        }

        done += n;
        outcome.framesWritten += keep;

        if (request.progress)
        {
            const auto expected = request.expectedInputLength >= 0 && done < inputLength
                                ? std::min (longest, request.expectedInputLength + longestTail) : longest;
            request.progress (std::min (0.999, (double) done / (double) std::max ((juce::int64) 1, expected)));
        }

        if (rungOut)
            break;
    }

    outcome.inputFramesRead = inputLength;

    if (request.progress)
        request.progress (1.0);

    return outcome;
}
