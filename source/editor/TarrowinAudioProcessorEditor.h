/*
 * Declares the editor, which holds a typed reference to the processor beside the base class's
 * generic one, used for its parameter state and for the all-pass randomising call. It owns every
 * control and attachment by value. paint, resized and parentHierarchyChanged are the framework's
 * callbacks; copying is disabled and instances are counted by JUCE's leak detector.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A reference needs only the declaration; the source file includes the full class.
class TarrowinAudioProcessor;

class TarrowinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarrowinAudioProcessorEditor (TarrowinAudioProcessor& processor);
    ~TarrowinAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Attachments are declared after their controls so that they go first.
    TarrowinAudioProcessor& audioProcessor;
    juce::Slider widthSlider;
    juce::Slider resonanceSlider;
    juce::Slider couplingSlider;
    juce::Slider wetSlider;
    juce::Slider dampingSlider;
    juce::Slider lfoRateSlider;
    juce::Slider lfoDepthSlider;
    juce::ToggleButton wetOnlyToggle;
    juce::TextButton randomAllpassButton;
    // Held by unique_ptr so the constructor can create them after their controls are styled, and
    // the attachments for the density sliders, stages and pitch follow the same rule further down.
    std::unique_ptr<SliderAttachment> widthAttachment;
    std::unique_ptr<SliderAttachment> resonanceAttachment;
    std::unique_ptr<SliderAttachment> couplingAttachment;
    std::unique_ptr<SliderAttachment> wetAttachment;
    std::unique_ptr<SliderAttachment> dampingAttachment;
    std::unique_ptr<SliderAttachment> lfoRateAttachment;
    std::unique_ptr<SliderAttachment> lfoDepthAttachment;
    std::unique_ptr<ButtonAttachment> muteDryAttachment;
    juce::Slider densityASlider;
    juce::Slider densityBSlider;
    std::unique_ptr<SliderAttachment> densityAAttachment;
    std::unique_ptr<SliderAttachment> densityBAttachment;
    juce::Slider numStagesSlider;
    std::unique_ptr<SliderAttachment> numStagesAttachment;
    juce::Slider pitchSlider;
    std::unique_ptr<SliderAttachment> pitchAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarrowinAudioProcessorEditor)
};
