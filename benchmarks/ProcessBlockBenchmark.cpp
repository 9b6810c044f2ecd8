#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "processor/TarrowinAudioProcessor.h"

// Stereo processBlock at 48 kHz in 512-sample blocks. "realtime_factor" is
// seconds of audio per second of CPU: above 1 keeps up, higher is cheaper.
static void processBlockStereo48k (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    TarrowinAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    auto* stages = processor.valueTreeState.getParameter ("numStages");
    stages->setValueNotifyingHost (stages->convertTo0to1 ((float) state.range (0)));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, noise.nextFloat() * 0.5f - 0.25f);

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (processBlockStereo48k)->ArgName ("numStages")->Arg (1)->Arg (32)->Arg (128)->Arg (256)
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
