#include "processor/CoefficientText.h"
#include "processor/NumberText.h"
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
                child->setAttribute ("value", NumberText::shortest (current->load()));
        }
    }

    // The framework formats each "value" through a stream in the global locale, so
    // in a host that switched to decimal commas every parameter would be saved as
    // a number that reads back wrong. Such texts are rewritten in the classic
    // form; texts that read back right are left exactly as the framework wrote them.
    void repairLocaleFormattedValues (const juce::ValueTree& tree, juce::XmlElement& root)
    {
        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            const auto& value = tree.getChild (i).getProperty ("value");
            auto* child = root.getChildElement (i);

            if (value.isVoid() || child == nullptr)
                continue;

            if ((float) child->getDoubleAttribute ("value") == (float) (double) value)
                continue;

            child->setAttribute ("value", NumberText::shortest ((double) value));
        }
    }
}

void TarrowinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    const auto tree = valueTreeState.copyState();
    auto xml = tree.createXml();
    repairLocaleFormattedValues (tree, *xml);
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
