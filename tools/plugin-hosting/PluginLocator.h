#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

enum class PluginFormat { vst3, lv2 };

// A plugin found on disk or among the installed LV2 plugins, ready to instantiate.
struct LocatedPlugin
{
    juce::PluginDescription description;
    juce::AudioPluginFormat* format = nullptr;
    PluginFormat kind = PluginFormat::vst3;
};

// Adds the formats the project's tools host: VST3 and LV2.
void addHostedFormats (juce::AudioPluginFormatManager& manager);

// ARGUMENT is a .vst3 bundle, an .lv2 bundle folder, or an installed LV2 plugin's URI.
std::optional<LocatedPlugin> locatePlugin (juce::AudioPluginFormatManager& manager, const juce::String& argument);

// The URI of the plugin that an LV2 bundle folder describes.
juce::String lv2UriInBundle (const juce::File& bundle);
