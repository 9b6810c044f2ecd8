#include "processor/TarrowinAudioProcessor.h"

#include "dsp/TailLength.h"
#include "processor/SpringMapping.h"

// Found afresh at every call from the parameters' current values and the
// latest tables, the same way a block turns them into the springs' settings;
// it allocates nothing and takes no lock, since hosts ask on any thread.
double TarrowinAudioProcessor::getTailLengthSeconds() const
{
    const auto values = parameterValues.read();
    using ParameterTable::indexOf;

    const float pitchRatio = SpringMapping::pitchRatio (std::get<indexOf ("pitch")> (values));
    const int stageCount = SpringMapping::stageCount (std::get<indexOf ("numStages")> (values));
    const float damping = std::get<indexOf ("damping")> (values);
    const float width = std::get<indexOf ("width")> (values);
    const float coupling = std::get<indexOf ("coupling")> (values);
    const float lfoDepth = std::get<indexOf ("lfoDepth")> (values);

    CoefficientSnapshot::Table tableA, tableB;

    // Tables that kept changing while we read them: the largest coefficient a
    // block can run gives the longest ring, so it bounds whatever they become.
    if (! coefficientSnapshot.read (tableA, tableB))
    {
        tableA.fill (SpringMapping::largestStageCoeff);
        tableB.fill (SpringMapping::largestStageCoeff);
    }

    std::array<float, SpringLine::maxStages> stagesA, stagesB;

    for (int i = 0; i < stageCount; ++i)
    {
        stagesA[(size_t) i] = SpringMapping::stageCoeff (tableA[(size_t) i], i, stageCount, pitchRatio);
        stagesB[(size_t) i] = SpringMapping::stageCoeff (tableB[(size_t) i], i, stageCount, pitchRatio);
    }

    const auto spring = [&] (float baseDelay, float density, const float* stages)
    {
        SpringTailSettings s;
        s.baseDelay = baseDelay;
        s.modDepth = SpringMapping::modDepth (lfoDepth, pitchRatio);
        s.densityDelay = SpringMapping::densityDelay (density, pitchRatio);
        s.dampingCoeff = SpringMapping::dampingCoeff (damping, pitchRatio);
        s.stageCoeffs = stages;
        s.stages = stageCount;
        return s;
    };

    SpringPairTailSettings pair;
    pair.a = spring (SpringMapping::baseDelayA (width, pitchRatio), std::get<indexOf ("densityA")> (values), stagesA.data());
    pair.b = spring (SpringMapping::baseDelayB (width, pitchRatio), std::get<indexOf ("densityB")> (values), stagesB.data());
    pair.feedbackGain = SpringMapping::feedbackGain (coupling, std::get<indexOf ("resonance")> (values));
    pair.couplingGain = SpringMapping::couplingGain (coupling);
    pair.lfoRate = std::get<indexOf ("lfoRate")> (values);
    pair.sampleRate = preparedSampleRate.load (std::memory_order_relaxed);

    return TailLength::inSeconds (pair);
}
