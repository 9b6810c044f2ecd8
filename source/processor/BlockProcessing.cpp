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

void TarrowinAudioProcessor::configureSpring (SpringLine& spring,
                                              const std::array<float, coefficientCount>& table,
                                              float damping, float pitchRatio, float lfoDepth,
                                              int stageCount) noexcept
{
    spring.dampingCoeff = SpringMapping::dampingCoeff (damping, pitchRatio);
    spring.modDepth = SpringMapping::modDepth (lfoDepth, pitchRatio);

    for (int i = 0; i < stageCount; ++i)
        spring.stageCoeffs[i] = SpringMapping::stageCoeff (table[(size_t) i], i, stageCount, pitchRatio);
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

    const float width = std::get<indexOf ("width")> (values);
    const float resonance = std::get<indexOf ("resonance")> (values);
    const float coupling = std::get<indexOf ("coupling")> (values);
    const float damping = std::get<indexOf ("damping")> (values);
    const float lfoRate = std::get<indexOf ("lfoRate")> (values);
    const float lfoDepth = std::get<indexOf ("lfoDepth")> (values);
    const float wet = std::get<indexOf ("wet")> (values);
    const float muteDry = std::get<indexOf ("muteDry")> (values);
    const float pitch = std::get<indexOf ("pitch")> (values);
    const float numStages = std::get<indexOf ("numStages")> (values);
    const float densityA = std::get<indexOf ("densityA")> (values);
    const float densityB = std::get<indexOf ("densityB")> (values);

    const bool muted = muteDry > 0.5f;
    const float pitchRatio = SpringMapping::pitchRatio (pitch);

    const int stageCount = SpringMapping::stageCount (numStages);
    springA.activeStages = stageCount;
    springB.activeStages = stageCount;

    const auto& tables = coefficientHandover.acquireLatest();
    configureSpring (springA, tables.a, damping, pitchRatio, lfoDepth, stageCount);
    configureSpring (springB, tables.b, damping, pitchRatio, lfoDepth, stageCount);

    springA.baseDelay = SpringMapping::baseDelayA (width, pitchRatio);
    springB.baseDelay = SpringMapping::baseDelayB (width, pitchRatio);
    springA.densityDelay.setDelay (SpringMapping::densityDelay (densityA, pitchRatio));
    springB.densityDelay.setDelay (SpringMapping::densityDelay (densityB, pitchRatio));

    SpringPairSettings pair;
    pair.couplingGain = SpringMapping::couplingGain (coupling);
    pair.feedbackGain = SpringMapping::feedbackGain (coupling, resonance);
    pair.lfoRate = lfoRate;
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
