#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// What a plugin wrapper outside the framework (the CLAP one) may ask of a
// processor beyond juce::AudioProcessor; it finds it through dynamic_cast.
struct WrappedProcessor
{
    virtual ~WrappedProcessor() = default;

    // setStateInformation that says whether the state was taken: false when the
    // bytes were refused, and then nothing changed.
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;

    // The plain value block processing reads for the parameter, or null. A
    // wrapper that sets a parameter on the audio thread, where its listeners may
    // not run, stores the value here too.
    virtual std::atomic<float>* plainValueOf (const juce::AudioProcessorParameter&) = 0;
};
