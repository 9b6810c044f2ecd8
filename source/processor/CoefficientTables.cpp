#include "processor/TarrowinAudioProcessor.h"

#include "processor/CoefficientText.h"

void TarrowinAudioProcessor::randomiseAllpassCoefficients()
{
    {
        const juce::ScopedLock lock (stateLock);
        drawCoefficients();
    }

    tellHostTheStateChanged();
}

// The tables are no parameter, so a host hears of a new draw only through this:
// without it a session is not marked modified and closing it loses the draw.
// Called without stateLock held: a listener may save the state at once, or hold
// the processor's listener lock while it waits for stateLock on another thread.
// The framework's listeners hand the news to their own message thread, so this
// may come from any thread but the audio thread.
void TarrowinAudioProcessor::tellHostTheStateChanged()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

// Callers hold stateLock.
void TarrowinAudioProcessor::drawCoefficients()
{
    // Draws alternate between the tables (A[0], B[0], A[1], ...) so both share the
    // shape and differ only in their spread.
    for (int i = 0; i < coefficientCount; ++i)
    {
        const float t = (float) i / 255.0f;
        const float shape = (t * t) * 0.3f + 0.65f;

        const float rA = random.nextFloat();
        springACoeffs.set (i, CoefficientText::asSaved (juce::jlimit (0.1f, 0.95f, shape + (rA * 0.04f - 0.02f))));

        const float rB = random.nextFloat();
        springBCoeffs.set (i, CoefficientText::asSaved (juce::jlimit (0.1f, 0.95f, shape + (rB * 0.04f - 0.02f))));
    }

    tablesChosen = true;
    publishCoefficients();
}

// Callers hold stateLock, which keeps the handover to a single writer.
void TarrowinAudioProcessor::publishCoefficients()
{
    jassert (springACoeffs.size() == coefficientCount && springBCoeffs.size() == coefficientCount);
    coefficientHandover.publish (springACoeffs, springBCoeffs);
    coefficientSnapshot.publish (springACoeffs, springBCoeffs);
    tailInputsChanged();
}
