#include "processor/CoefficientText.h"
#include "processor/NumberReading.h"
#include "processor/NumberText.h"
#include "processor/StateBounds.h"
#include "processor/StateReader.h"
#include "processor/TarrowinAudioProcessor.h"

#include <cmath>

namespace
{
    const juce::Identifier springACoeffsAttribute { "springACoeffs" };
    const juce::Identifier springBCoeffsAttribute { "springBCoeffs" };
    const juce::Identifier valueAttribute { "value" };

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The value tree the framework would have made of the element, with one
    // difference: the "value" of a child that names a parameter is already a
    // number, so the framework never parses text from outside. A value that is
    // not finite is replaced by the parameter's current one: passed on, it would
    // reach the delay lines. Every other attribute stays text, unknown children
    // and attributes included, and is written again at the next save.
    juce::ValueTree makeTree (const StateReader::Element& element,
                              const juce::AudioProcessorValueTreeState* parametersOfChildren,
                              const std::atomic<float>* parameter = nullptr)
    {
        juce::ValueTree tree (fromUtf8 (element.tag));

        for (const auto& [name, value] : element.attributes)
        {
            if (parameter != nullptr && name == "value")
            {
                const auto number = NumberReading::read (value);
                tree.setProperty (valueAttribute, std::isfinite ((float) number) ? number : (double) parameter->load(), nullptr);
            }
            else
            {
                tree.setProperty (fromUtf8 (name), fromUtf8 (value), nullptr);
            }
        }

        for (const auto& child : element.children)
        {
            // The framework matches a child to a parameter by its exact "id", whatever its tag.
            const auto* id = child.findAttribute ("id");
            const auto* childParameter = parametersOfChildren != nullptr && id != nullptr
                                           ? parametersOfChildren->getRawParameterValue (fromUtf8 (*id))
                                           : nullptr;
            tree.appendChild (makeTree (child, nullptr, childParameter), nullptr);
        }

        return tree;
    }

    // A wrapper may set the plain value block processing reads without the
    // value tree hearing of it (the LV2 wrapper does so in its audio callback,
    // where the tree's listeners may not run). The framework writes a value into
    // the tree when its float differs from the tree's; the same rule here, on the
    // saved copy, puts such values in the state and leaves every other one
    // exactly as it was. The tree ties a parameter to the last PARAM child with
    // its id, so that is the one written.
    void takeValuesTheTreeHasNotHeardOf (juce::ValueTree& copy, const juce::AudioProcessorValueTreeState& parameters)
    {
        juce::StringArray seen;

        for (int i = copy.getNumChildren(); --i >= 0;)
        {
            auto child = copy.getChild (i);
            const auto id = child.getProperty ("id").toString();
            const auto* parameter = parameters.getParameter (id);

            if (! child.hasType ("PARAM") || parameter == nullptr || seen.contains (id))
                continue;

            seen.add (id);
            const float current = parameters.getRawParameterValue (id)->load();
            const auto* stored = child.getPropertyPointer (valueAttribute);
            const bool differs = stored != nullptr
                                   ? stored->isDouble() && (float) (double) *stored != current
                                   : parameter->convertFrom0to1 (parameter->getDefaultValue()) != current;

            if (differs)
                child.setProperty (valueAttribute, current, nullptr);
        }
    }

    // The framework formats each "value" through a stream in the global locale, so
    // in a host that switched to decimal commas every parameter would be saved as
    // a number that reads back wrong. Such texts are rewritten in the classic
    // form; texts that read back right are left exactly as the framework wrote them.
    // Values still held as text came from a state and belong to no parameter: they
    // travel on unread, as the framework's parser must not see them. The element's
    // children are walked beside the tree's: the element keeps them in a list
    // that indexing would walk from its start for each one.
    void repairLocaleFormattedValues (const juce::ValueTree& tree, juce::XmlElement& root)
    {
        auto* child = root.getFirstChildElement();

        for (int i = 0; i < tree.getNumChildren() && child != nullptr; ++i, child = child->getNextElement())
        {
            const auto& value = tree.getChild (i).getProperty (valueAttribute);

            if (! value.isDouble())
                continue;

            if ((float) child->getDoubleAttribute ("value") == (float) (double) value)
                continue;

            child->setAttribute ("value", NumberText::shortest ((double) value));
        }
    }
}

// What this processor reads is kept whole. Entries it does not know (another
// program's additions, say) are written back at the next save, as the framework
// always did, but only the first thousand of them and no more than a megabyte of
// their text: the framework's trees find an attribute by walking all of them, so
// each one more makes every restore and save slower, and a bloated state would
// freeze the host at every session load and make itself no smaller at the next
// save. A state of more than 400,000 elements and attributes in all (ours hold
// about forty) is not read at all, as even parsing it would take seconds.
const StateReader::Keep& whatARestoreKeeps()
{
    static const auto keep = []
    {
        StateReader::Keep k;
        k.rootAttributes = { springACoeffsAttribute.toString().toStdString(), springBCoeffsAttribute.toString().toStdString() };

        for (const auto& parameter : ParameterTable::parameters)
            k.childIds.push_back (parameter.id);

        k.otherEntries = 1000;
        k.otherBytes = 1 << 20;
        k.maxEntries = 400000;
        return k;
    }();

    return keep;
}

void TarrowinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    auto tree = valueTreeState.copyState();
    takeValuesTheTreeHasNotHeardOf (tree, valueTreeState);
    auto xml = tree.createXml();
    repairLocaleFormattedValues (tree, *xml);
    xml->setAttribute (springACoeffsAttribute, CoefficientText::format (springACoeffs));
    xml->setAttribute (springBCoeffsAttribute, CoefficientText::format (springBCoeffs));
    copyXmlToBinary (*xml, destData);
}

void TarrowinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

// Bytes that are no state of this processor (empty, unreadable, another root) are
// refused whole: the processor keeps the state it had.
bool TarrowinAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return false;

    const auto root = StateReader::readBlock (data, (size_t) sizeInBytes, whatARestoreKeeps());

    if (! root.has_value())
        return false;

    const juce::ScopedLock lock (stateLock);

    if (! fromUtf8 (root->tag).equalsIgnoreCase (valueTreeState.state.getType().toString()))
        return false;

    valueTreeState.replaceState (makeTree (*root, &valueTreeState));

    // A restored state decides the tables, even one that carries none: the
    // next prepareToPlay must not draw over what the session was saved with.
    tablesChosen = true;

    if (const auto* textA = root->findAttribute ("springACoeffs"))
    {
        const auto* textB = root->findAttribute ("springBCoeffs");
        CoefficientText::read (*textA, textB != nullptr ? std::string_view (*textB) : std::string_view(),
                               springACoeffs, springBCoeffs);
        publishCoefficients();
    }

    return true;
}
