#include "FactoryPresets.h"

#include "FactoryPresetData.h"
#include "processor/NumberReading.h"
#include "processor/ParameterTable.h"
#include "processor/StateBounds.h"

#include <limits>

namespace
{
    const char* const indexFile = "index.txt";
    const char* const stateExtension = ".tarrowin";

    // The bytes of an embedded file by its original name; empty when there is none.
    juce::MemoryBlock embedded (const juce::String& fileName)
    {
        for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
        {
            if (fileName != FactoryPresetData::originalFilenames[i])
                continue;

            int size = 0;
            const auto* data = FactoryPresetData::getNamedResource (FactoryPresetData::namedResourceList[i], size);
            return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
        }

        return {};
    }

    struct Bank
    {
        std::vector<FactoryPreset> presets;
        juce::String problem;
    };

    // index.txt: one preset a line, "stem<TAB>Name<TAB>Description"; blank lines
    // and lines starting with '#' are comments.
    Bank readBank()
    {
        Bank bank;
        const auto index = embedded (indexFile);
        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (index.getData()), (int) index.getSize()));
        juce::StringArray stems, names;

        for (const auto& line : lines)
        {
            if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
                continue;

            juce::StringArray fields;
            fields.addTokens (line, "\t", {});

            if (fields.size() != 3 || fields[0].trim().isEmpty() || fields[1].trim().isEmpty())
            {
                bank.problem = juce::String (indexFile) + ": \"" + line + "\" is not STEM<TAB>NAME<TAB>DESCRIPTION";
                return bank;
            }

            FactoryPreset preset { fields[0].trim(), fields[1].trim(), fields[2].trim(), {} };
            preset.state = embedded (preset.stem + stateExtension);

            if (preset.state.isEmpty())
                bank.problem = juce::String (indexFile) + ": no state file " + preset.stem + stateExtension;
            else if (stems.contains (preset.stem) || names.contains (preset.name, true))
                bank.problem = juce::String (indexFile) + ": " + preset.name + " (" + preset.stem + ") is listed twice";

            if (bank.problem.isNotEmpty())
                return bank;

            stems.add (preset.stem);
            names.add (preset.name);
            bank.presets.push_back (std::move (preset));
        }

        for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
        {
            const juce::String file (FactoryPresetData::originalFilenames[i]);

            if (file.endsWith (stateExtension) && ! stems.contains (file.dropLastCharacters (juce::String (stateExtension).length())))
                bank.problem = file + " is not listed in " + indexFile;
        }

        if (bank.presets.empty() && bank.problem.isEmpty())
            bank.problem = juce::String (indexFile) + " lists no presets";

        return bank;
    }

    const Bank& bank()
    {
        static const Bank theBank = readBank();
        return theBank;
    }
}

namespace FactoryPresets
{
    const std::vector<FactoryPreset>& all()
    {
        return bank().presets;
    }

    const FactoryPreset* find (const juce::String& name)
    {
        for (const auto& preset : all())
            if (preset.name.equalsIgnoreCase (name.trim()))
                return &preset;

        return nullptr;
    }

    std::vector<float> parameterValues (const FactoryPreset& preset)
    {
        const auto root = StateReader::readBlock (preset.state.getData(), preset.state.getSize(), whatARestoreKeeps());
        std::vector<float> values (ParameterTable::count, std::numeric_limits<float>::quiet_NaN());

        if (! root.has_value())
            return values;

        // The framework binds a parameter to the last child with its id.
        for (const auto& child : root->children)
        {
            const auto* id = child.findAttribute ("id");
            const auto* value = child.findAttribute ("value");

            for (size_t i = 0; i < ParameterTable::count && id != nullptr && value != nullptr; ++i)
                if (*id == ParameterTable::parameters[i].id)
                    values[i] = (float) NumberReading::read (*value);
        }

        return values;
    }

    juce::String listOfNames()
    {
        juce::StringArray names;

        for (const auto& preset : all())
            names.add (preset.name);

        return names.joinIntoString (", ");
    }

    juce::String check()
    {
        return bank().problem;
    }
}
