#pragma once

// A minimal VST3 host for tests: loads the built plugin's shared object, creates
// instances through its factory and drives them through IComponent and
// IAudioProcessor as a host does. Only the SDK's interface headers are used, so
// nothing of the framework that the plugin carries is linked in here.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <string>
#include <vector>

namespace vst3_host
{
    using Bytes = std::vector<char>;

    // A parameter's normalised value at a frame of a block, as a host automates it.
    struct ParameterPoint
    {
        Steinberg::Vst::ParamID id;
        Steinberg::int32 offset;
        double value;
    };

    class Module
    {
    public:
        explicit Module (const std::string& sharedObjectPath);
        ~Module();

        Steinberg::IPluginFactory& factory() const { return *pluginFactory; }
        const Steinberg::TUID& effectClass() const { return classId; }

    private:
        void* handle = nullptr;
        Steinberg::IPluginFactory* pluginFactory = nullptr;
        Steinberg::TUID classId {};
    };

    // One plugin instance: its component and audio processor, stereo in and out.
    class Instance
    {
    public:
        explicit Instance (const Module& module);
        ~Instance();

        // setupProcessing, then setActive (true) and setProcessing (true).
        void activate (double sampleRate, int maxBlockSize);
        void deactivate();

        Bytes getState();
        // The host's answer to setState.
        Steinberg::tresult setState (const Bytes& chunk);

        // Runs one block, with the parameter changes in it. out may be the
        // same vectors as in (in-place).
        void process (std::vector<float>* inLeftRight, std::vector<float>* outLeftRight, int numSamples,
                      const std::vector<ParameterPoint>& changes = {});
        // IAudioProcessor::getTailSamples, as the host would ask.
        Steinberg::uint32 tailSamples() { return processor->getTailSamples(); }

        // A block without any sample, as hosts send to flush parameters.
        void processNothing (bool withBuffers);

        // The output of a unit impulse on both inputs followed by silence, in
        // blocks of blockSize, both channels one after the other; the changes
        // go in the first block.
        std::vector<float> impulseResponse (int blockSize, int totalSamples, bool inPlace = false,
                                            const std::vector<ParameterPoint>& firstBlock = {});

    private:
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        bool active = false;
    };

    // An in-memory IBStream, as hosts hand to getState and setState.
    Bytes readAll (Steinberg::IBStream&);
}
