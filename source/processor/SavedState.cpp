#include "processor/CoefficientText.h"
#include "processor/TarrowinAudioProcessor.h"

#include <cmath>

namespace
{
    const juce::Identifier springACoeffsAttribute { "springACoeffs" };
    const juce::Identifier springBCoeffsAttribute { "springBCoeffs" };

    // The framework would hand a NaN or infinite "value" straight to the parameter,
    // and from there to the delay lines. Such a value is ignored: the parameter
    // keeps the value it has.
    void keepCurrentValuesInPlaceOfNonFinite (juce::XmlElement& root,
                                              juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto* child : root.getChildIterator())
        {
            if (! child->hasAttribute ("value"))
                continue;

            if (std::isfinite ((float) child->getDoubleAttribute ("value")))
                continue;

            if (auto* current = parameters.getRawParameterValue (child->getStringAttribute ("id")))
                child->setAttribute ("value", (double) current->load());
        }
    }
}

void TarrowinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    auto xml = valueTreeState.copyState().createXml();
    xml->setAttribute (springACoeffsAttribute, CoefficientText::format (springACoeffs));
    xml->setAttribute (springBCoeffsAttribute, CoefficientText::format (springBCoeffs));
    copyXmlToBinary (*xml, destData);
}

void TarrowinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const juce::ScopedLock lock (stateLock);

    // Same answer as hasTagName, without its debug assertion on a case-only mismatch.
    if (! xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
        return;

    keepCurrentValuesInPlaceOfNonFinite (*xml, valueTreeState);
    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));

    if (xml->hasAttribute (springACoeffsAttribute))
    {
        CoefficientText::read (xml->getStringAttribute (springACoeffsAttribute),
                               xml->getStringAttribute (springBCoeffsAttribute),
                               springACoeffs, springBCoeffs);
        publishCoefficients();
    }
}
