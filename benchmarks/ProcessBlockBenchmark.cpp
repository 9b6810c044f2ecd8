#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "processor/TarrowinAudioProcessor.h"

#include <vector>

// Stereo processBlock at 48 kHz in 512-sample blocks, each case with the
// chunked engine (chunked:1) and with the per-sample engine it replaced
// (chunked:0) as the baseline in the same run. "ns_per_frame" is the time per
// stereo frame; "realtime_factor" is seconds of audio per second of CPU: above
// 1 keeps up, higher is cheaper.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void setPlain (TarrowinAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float noiseSample (juce::Random& noise) { return noise.nextFloat() * 0.5f - 0.25f; }

    // Steady noise, or noise bursts of 0.5 s every 4 s with silence between, so
    // that most of the time is spent in tails decaying to nothing.
    std::vector<float> makeSignal (bool bursts, int channel)
    {
        juce::Random noise (1 + channel);
        std::vector<float> signal ((size_t) (bursts ? 4 * (int) sampleRate : blockSize));

        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = ! bursts || i < (size_t) sampleRate / 2 ? noiseSample (noise) : 0.0f;

        return signal;
    }

    void runProcessBlock (benchmark::State& state, bool chunked, int stages, float size, bool bursts)
    {
        TarrowinAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        processor.useChunkedEngine = chunked;
        setPlain (processor, "numStages", (float) stages);
        setPlain (processor, "width", size);

        const std::vector<float> signal[] = { makeSignal (bursts, 0), makeSignal (bursts, 1) };
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t position = 0;

        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (signal[ch].begin() + (std::ptrdiff_t) position, blockSize, buffer.getWritePointer (ch));

            position = (position + blockSize) % signal[0].size();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const double frames = (double) state.iterations() * blockSize;
        state.counters["realtime_factor"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetItemsProcessed ((int64_t) frames);
    }
}

// Noise at the default settings but for the stage count.
static void processBlockStereo48k (benchmark::State& state)
{
    runProcessBlock (state, state.range (1) != 0, (int) state.range (0), 500.0f, false);
}

// Short sizes at 256 stages: 0 is the smallest "Size", where every frame falls
// back to the per-sample engine; 8 gives chunks of at most 7 frames.
static void shortSizeStereo48k (benchmark::State& state)
{
    const float size = state.range (0) == 0 ? 0.001f : (float) state.range (0);
    runProcessBlock (state, state.range (1) != 0, 256, size, false);
}

// Bursts with long decaying tails at the defaults: the tails must cost no more than the noise.
static void burstsStereo48k (benchmark::State& state)
{
    runProcessBlock (state, state.range (0) != 0, 32, 500.0f, true);
}

BENCHMARK (processBlockStereo48k)->ArgNames ({ "numStages", "chunked" })
    ->ArgsProduct ({ { 1, 32, 128, 256 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (shortSizeStereo48k)->ArgNames ({ "size", "chunked" })
    ->ArgsProduct ({ { 0, 8 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (burstsStereo48k)->ArgName ("chunked")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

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
