#include "processor/TarrowinAudioProcessor.h"

#include "editor/TarrowinAudioProcessorEditor.h"

TarrowinAudioProcessor::TarrowinAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "Parameters", createParameterLayout())
{
    // Nothing is randomised here: the first prepareToPlay does that, unless a
    // state or the button has chosen the tables by then.
    springACoeffs.insertMultiple (0, 0.7f, coefficientCount);
    springBCoeffs.insertMultiple (0, 0.7f, coefficientCount);

    for (auto* parameter : getParameters())
        parameter->addListener (this);

    tailInputsChanged();
}

TarrowinAudioProcessor::~TarrowinAudioProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (this);

    cancelPendingUpdate();
}

const juce::String TarrowinAudioProcessor::getName() const { return "Tarrowin"; }

void TarrowinAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
    preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
    tailInputsChanged();
    springA.prepare (sampleRate);
    springB.prepare (sampleRate);

    {
        const juce::ScopedLock lock (stateLock);

        if (! tablesChosen)
            drawCoefficients();
    }

    prepared = true;
}

void TarrowinAudioProcessor::releaseResources() {}

// Hosts call this between runs (LV2's activate, a transport jump) to silence
// the old tail. Tables, parameters and the sample rate stay: only what the
// springs heard goes, and nothing is allocated, so it is safe where processing
// may resume at once.
void TarrowinAudioProcessor::reset()
{
    springA.clearHistory();
    springB.clearHistory();
}

bool TarrowinAudioProcessor::acceptsMidi() const { return false; }
bool TarrowinAudioProcessor::producesMidi() const { return false; }
bool TarrowinAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TarrowinAudioProcessor::createEditor()
{
    return new TarrowinAudioProcessorEditor (*this);
}

bool TarrowinAudioProcessor::hasEditor() const { return true; }

int TarrowinAudioProcessor::getNumPrograms() { return 1; }
int TarrowinAudioProcessor::getCurrentProgram() { return 0; }
void TarrowinAudioProcessor::setCurrentProgram (int) {}
const juce::String TarrowinAudioProcessor::getProgramName (int) { return {}; }
void TarrowinAudioProcessor::changeProgramName (int, const juce::String&) {}

std::atomic<float>* TarrowinAudioProcessor::plainValueOf (const juce::AudioProcessorParameter& parameter)
{
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);
    return ranged != nullptr ? valueTreeState.getRawParameterValue (ranged->getParameterID()) : nullptr;
}

bool TarrowinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarrowinAudioProcessor();
}
