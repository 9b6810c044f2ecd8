#pragma once

#include "processor/TarrowinAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace tail_probe
{
    struct Decay
    {
        double seconds = 0.0; // from the impulse to the last sample 90 dB or less below the loudest
        float loudest = 0.0f;
        float lastSecondPeak = 0.0f; // the loudest sample of the run's last second
    };

    // Runs a unit impulse through a prepared processor (whatever its settings,
    // with the dry signal muted and the wet gain at 1, so only the springs are
    // heard) for `seconds`, and measures where the response last stood above
    // 90 dB below its loudest sample.
    inline Decay measure (TarrowinAudioProcessor& processor, double rate, double seconds)
    {
        for (const auto* id : { "muteDry", "wet" })
        {
            auto* p = processor.valueTreeState.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (1.0f));
        }

        constexpr int blockSize = 512;
        const auto length = (juce::int64) std::ceil (seconds * rate);
        const auto lastSecond = length - (juce::int64) rate;
        std::vector<float> peaks; // the loudest sample of each block
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        Decay decay;

        for (juce::int64 done = 0; done < length; done += blockSize)
        {
            block.clear();

            if (done == 0)
            {
                block.setSample (0, 0, 1.0f);
                block.setSample (1, 0, 1.0f);
            }

            processor.processBlock (block, midi);
            float peak = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    peak = std::max (peak, std::abs (block.getSample (ch, i)));

                    if (done + i >= lastSecond)
                        decay.lastSecondPeak = std::max (decay.lastSecondPeak, std::abs (block.getSample (ch, i)));
                }

            peaks.push_back (peak);
            decay.loudest = std::max (decay.loudest, peak);
        }

        // Counted in whole blocks, which can only lengthen what is measured.
        const float floor = decay.loudest * std::pow (10.0f, -90.0f / 20.0f);
        const auto last = std::find_if (peaks.rbegin(), peaks.rend(), [floor] (float p) { return p > floor; });
        decay.seconds = (double) (peaks.rend() - last) * blockSize / rate;
        return decay;
    }
}
