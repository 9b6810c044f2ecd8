#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TarrowinAudioProcessor;

class TarrowinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarrowinAudioProcessorEditor (TarrowinAudioProcessor& processor);
    ~TarrowinAudioProcessorEditor() override;

private:
    TarrowinAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarrowinAudioProcessorEditor)
};
