#include "processor/TarrowinAudioProcessor.h"

#include "processor/SpringMapping.h"

#include <cmath>

TarrowinAudioProcessor::ParameterValues::ParameterValues (const juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < ParameterTable::count; ++i)
    {
        sources[i] = state.getRawParameterValue (ParameterTable::parameters[i].id);
        jassert (sources[i] != nullptr);
    }
}

// The framework hands us whatever a host or a state put into a parameter; a
// NaN would reach the delay lines as an index. Finite values pass untouched,
// others read as the parameter's default.
std::array<float, ParameterTable::count> TarrowinAudioProcessor::ParameterValues::read() const noexcept
{
    std::array<float, ParameterTable::count> values;

    for (size_t i = 0; i < ParameterTable::count; ++i)
    {
        const float v = sources[i]->load();
        values[i] = std::isfinite (v) ? v : ParameterTable::parameters[i].defaultValue;
    }

    return values;
}

void TarrowinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Some hosts run a block before the first prepareToPlay, when the delay lines
    // have no storage yet: its samples come out silent. An empty block touches no
    // sample and takes the block's settings as ever.
    if (! prepared && buffer.getNumSamples() > 0)
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    blockThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();

    // A host that hands over fewer channels than the layout promises gets what
    // its buffer can hold instead of writes past it.
    const int channels = buffer.getNumChannels();

    for (int channel = ins; channel < juce::jmin (outs, channels); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // Each value by its id; the row is found while compiling, so an id the table
    // does not have does not build.
    const auto values = parameterValues.read();
    using ParameterTable::indexOf;

    const bool muted = std::get<indexOf ("muteDry")> (values) > 0.5f;
    const float wet = std::get<indexOf ("wet")> (values);

    const auto& tables = coefficientHandover.acquireLatest();
    const auto settings = SpringMapping::fromParameters (values, tables.a, tables.b, springA.stageCoeffs, springB.stageCoeffs);

    const auto configure = [] (SpringLine& spring, const SpringMapping::Spring& s, int stageCount) {
        spring.activeStages = stageCount;
        spring.dampingCoeff = s.dampingCoeff;
        spring.modDepth = s.modDepth;
        spring.baseDelay = s.baseDelay;
        spring.densityDelay.setDelay (s.densityDelay);
    };
    configure (springA, settings.a, settings.stageCount);
    configure (springB, settings.b, settings.stageCount);

    SpringPairSettings pair;
    pair.couplingGain = settings.couplingGain;
    pair.feedbackGain = settings.feedbackGain;
    pair.lfoRate = settings.lfoRate;
    pair.sampleRate = currentSampleRate;
    pair.wet = wet;
    pair.muted = muted;

    const int numSamples = channels > 0 ? buffer.getNumSamples() : 0;
    float* left = channels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = outs > 1 && channels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (useChunkedEngine)
        chunkedPair.process (springA, springB, pair, left, right, numSamples);
    else
        processSpringPairPerSample (springA, springB, pair, left, right, numSamples);
}
