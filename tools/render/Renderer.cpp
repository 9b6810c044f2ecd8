#include "Renderer.h"

juce::AudioBuffer<float> renderThrough (TarrowinAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        double sampleRate, const RenderRequest& request)
{
    const int channels = input.getNumChannels();
    const int inputLength = input.getNumSamples();
    const bool automatic = request.tailSeconds < 0.0;
    const int longestTail = (int) std::ceil ((automatic ? AutomaticTail::longestSeconds : request.tailSeconds) * sampleRate);
    const int quietLength = (int) std::ceil (AutomaticTail::quietSeconds * sampleRate);
    const int longest = inputLength + longestTail;

    juce::AudioBuffer<float> output (channels, longest);
    output.clear();

    for (int ch = 0; ch < channels; ++ch)
        output.copyFrom (ch, 0, input, ch, 0, inputLength);

    juce::AudioBuffer<float> block (channels, request.blockSize);
    juce::MidiBuffer midi;
    int done = 0;
    int lastLoud = inputLength;

    while (done < longest)
    {
        const int n = std::min (request.blockSize, longest - done);
        block.setSize (channels, n, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, output, ch, done, n);

        processor.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
        {
            output.copyFrom (ch, done, block, ch, 0, n);

            for (int i = 0; i < n; ++i)
                if (std::abs (block.getSample (ch, i)) > AutomaticTail::silence)
                    lastLoud = std::max (lastLoud, done + i + 1);
        }

        done += n;

        if (request.progress)
            request.progress ((double) done / (double) longest);

        if (automatic && done >= inputLength && done - lastLoud >= quietLength)
            break;
    }

    // An automatic tail ends where the sound fell silent.
    const int length = automatic ? std::min (done, lastLoud + quietLength) : longest;
    output.setSize (channels, std::max (length, inputLength), true, false, true);

    if (request.progress)
        request.progress (1.0);

    return output;
}
