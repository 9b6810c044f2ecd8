#include "SpringLine.h"

#include "dsp/PortableMath.h"

#include <algorithm>

SpringLine::SpringLine() = default;

// Only the modulation rate depends on the sample rate; every delay is in samples.
void SpringLine::prepare ([[maybe_unused]] double sampleRate)
{
    mainDelay.setMaximumDelayInSamples (maxMainDelay);
    densityDelay.setMaximumDelayInSamples (maxDensityDelay);
    clearHistory();
}

void SpringLine::clearHistory() noexcept
{
    mainDelay.reset();
    densityDelay.reset();
    lfoPhase = 0.0f;
    lowpassState = 0.0f;
    feedbackHighpassState = 0.0f;
    lastOutput = 0.0f;
    std::fill (std::begin (stageStates), std::end (stageStates), 0.0f);
}

float SpringLine::processSample (float input, float feedbackGain, float lfoRate, double sampleRate)
{
    lfoPhase = lfoPhase + lfoRate / (float) sampleRate;

    if (lfoPhase >= 1.0f)
        lfoPhase = lfoPhase - 1.0f;

    const float modulated = portable_math::sin (lfoPhase * twoPi) * modDepth + baseDelay;
    const float longestRead = (float) mainDelay.getMaximumDelayInSamples() - readGuard;
    // Written so that a NaN sweep would read at 0 rather than far outside the line.
    const float delay = modulated >= 0.0f ? std::min (modulated, longestRead) : 0.0f;

    const float fedBack = feedbackGain * lastOutput;
    feedbackHighpassState = (fedBack - feedbackHighpassState) * feedbackSmoothing + feedbackHighpassState;
    mainDelay.pushSample ((fedBack - feedbackHighpassState) + input);
    const float w = mainDelay.popSample (delay);

    const float a = densityDelay.popSample (-1.0f);
    densityDelay.pushSample (a * densityGain + w);
    float y = a - w * densityGain;

    for (int i = 0; i < activeStages; ++i)
    {
        const float c = stageCoeffs[i];
        const float t = stageStates[i] - c * y;
        stageStates[i] = t * c + y;
        y = t;
    }

    lowpassState = (1.0f - dampingCoeff) * (y - lowpassState) + lowpassState;

    const float out = portable_math::tanh (lowpassState * saturatorDrive);
    lastOutput = out;
    return out;
}
