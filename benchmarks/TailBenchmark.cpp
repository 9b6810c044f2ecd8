#include <benchmark/benchmark.h>

#include "processor/TarrowinAudioProcessor.h"

// What a host pays to ask for the tail: CLAP's tail.get (which CLAP allows on
// the audio thread) and VST3's getTailSamples call getTailLengthSeconds on
// every query, some hosts once a block. Asked again and again with settings
// that do not change, as hosts do; the stage count is the setting that weighs
// most on the bound's work.
static void tailQuery (benchmark::State& state)
{
    TarrowinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    auto* stages = processor.valueTreeState.getParameter ("numStages");
    stages->setValueNotifyingHost (stages->convertTo0to1 ((float) state.range (0)));

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.getTailLengthSeconds());
}

BENCHMARK (tailQuery)->ArgName ("numStages")->Arg (32)->Arg (256)->Unit (benchmark::kNanosecond);
