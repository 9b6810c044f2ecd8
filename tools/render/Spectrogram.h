#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

// A spectrogram of a rendered signal: time across, frequency up on a log axis,
// level in dBFS as colour, with labelled axes and a colour legend.
juce::Image drawSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, int width, int height,
                             const juce::String& title);
