#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/ChunkedSpringPair.h"
#include "dsp/SpringLine.h"
#include "processor/CoefficientHandover.h"
#include "processor/CoefficientSnapshot.h"
#include "processor/KeptTail.h"
#include "processor/ParameterTable.h"
#include "processor/WrappedProcessor.h"

#include <array>

class TarrowinAudioProcessor : public juce::AudioProcessor,
                               public WrappedProcessor,
                               private juce::AudioProcessorParameter::Listener,
                               private juce::AsyncUpdater
{
public:
    TarrowinAudioProcessor();
    ~TarrowinAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // How long the springs ring on after the input stops, from the current
    // settings: a proven bound, infinite where they may sustain themselves.
    // Kept from the last change, so constant time, lock-free and allocation-free
    // on any thread (see TailLengthSeconds.cpp for a query that outruns a change).
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool restoreState (const void* data, int sizeInBytes) override;
    std::atomic<float>* plainValueOf (const juce::AudioProcessorParameter&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Regenerates both dispersion tables: a rising shape plus a small random spread,
    // and tells the host (audioProcessorChanged with nonParameterStateChanged) that
    // the state changed. Any thread but the audio thread.
    void randomiseAllpassCoefficients();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static constexpr int coefficientCount = CoefficientHandover::tableSize;

    juce::AudioProcessorValueTreeState valueTreeState;
    SpringLine springA;
    SpringLine springB;
    double currentSampleRate = 44100.0;

    // The master copies of the dispersion tables. The audio thread hears them once
    // randomiseAllpassCoefficients or setStateInformation has published them;
    // writing the arrays directly changes only what the next saved state holds.
    juce::Array<float> springACoeffs;
    juce::Array<float> springBCoeffs;
    juce::Random random;

    // Which engine runs the springs: the chunked one, or the per-sample one it
    // must match bit for bit (kept as the reference the tests compare against).
    bool useChunkedEngine = true;

private:
    void drawCoefficients();
    void tailInputsChanged();
    double workTailOut() const;
    bool mayWorkTailOutHere() const noexcept;
    void handleAsyncUpdate() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void tellHostTheStateChanged();
    void publishCoefficients();

    // Taken by everything that writes the tables, draws from random or reads the
    // whole state off the audio thread; the audio thread never takes it and gets
    // its tables through the handover instead. Re-entrant, because replaceState
    // notifies listeners that may ask for the state.
    juce::CriticalSection stateLock;

    // Where the audio thread reads each parameter's value, in the table's order,
    // found once: a lookup by name walks a map, once for each parameter a block.
    struct ParameterValues
    {
        explicit ParameterValues (const juce::AudioProcessorValueTreeState& state);

        // Every parameter's plain value, in the table's order.
        std::array<float, ParameterTable::count> read() const noexcept;

        std::array<const std::atomic<float>*, ParameterTable::count> sources {};
    };
    const ParameterValues parameterValues { valueTreeState };
    CoefficientHandover coefficientHandover { 0.7f };
    CoefficientSnapshot coefficientSnapshot { 0.7f };
    ChunkedSpringPair chunkedPair;

    // The delay lines have no storage before the first prepareToPlay.
    bool prepared = false;

    // The rate of the last prepareToPlay, for the tail length, which any thread may ask for.
    std::atomic<double> preparedSampleRate { 44100.0 };

    // The tail length and what it was worked out from; the spin lock only keeps
    // two threads that both worked it out from keeping at once.
    mutable KeptTail keptTail;
    mutable juce::SpinLock tailWriter;

    // The thread that ran the last block, which must neither post messages nor
    // work the tail out.
    std::atomic<juce::Thread::ThreadID> blockThread { nullptr };

    // Set once the tables are what the user or a saved state chose: a restored
    // state, a "Random Allpass" click or the first draw. From then on preparing
    // again (a new rate or block size, a device restart, a host reactivating
    // the plugin) keeps them, so a session sounds and saves as it was saved.
    // Guarded by stateLock.
    bool tablesChosen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarrowinAudioProcessor)
};
