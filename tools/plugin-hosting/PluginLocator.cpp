#include "PluginLocator.h"

void addHostedFormats (juce::AudioPluginFormatManager& manager)
{
    manager.addFormat (new juce::VST3PluginFormat());
    manager.addFormat (new juce::LV2PluginFormat());
}

std::optional<LocatedPlugin> locatePlugin (juce::AudioPluginFormatManager& manager, const juce::String& argument)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
    const bool isVst3 = argument.trimCharactersAtEnd ("/").endsWithIgnoreCase (".vst3");
    const auto kind = isVst3 ? PluginFormat::vst3 : PluginFormat::lv2;

    for (auto* format : manager.getFormats())
    {
        if (format->getName() != (isVst3 ? "VST3" : "LV2"))
            continue;

        auto identifier = isVst3 ? file.getFullPathName() : argument;

        // An LV2 bundle folder: load it into the format's world, then look its
        // plugin up by URI. A bare URI is looked up in the usual LV2 folders.
        if (! isVst3 && file.isDirectory())
        {
            format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false);
            identifier = lv2UriInBundle (file);
        }

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);

        if (! found.isEmpty())
            return LocatedPlugin { *found[0], format, kind };
    }

    return std::nullopt;
}

juce::String lv2UriInBundle (const juce::File& bundle)
{
    // The manifest names each plugin as "<uri> a lv2:Plugin".
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

    for (int start = manifest.indexOfChar ('<'); start >= 0; start = manifest.indexOfChar (start + 1, '<'))
    {
        const auto end = manifest.indexOfChar (start, '>');

        if (end < 0)
            break;

        if (manifest.substring (end + 1).trimStart().startsWith ("a lv2:Plugin"))
            return manifest.substring (start + 1, end);
    }

    return {};
}
