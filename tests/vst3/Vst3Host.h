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
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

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

    // The changes of one block, a queue per parameter in the order they come.
    // Made before the block, as a host's audio thread finds them ready: handing
    // one to process allocates nothing on the host's side.
    class ParameterChanges final : public Steinberg::Vst::IParameterChanges
    {
    public:
        explicit ParameterChanges (const std::vector<ParameterPoint>& points);

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        // Lives on the host's side for as long as the block it is handed to.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override
        {
            return nullptr;
        }

    private:
        struct Queue final : public Steinberg::Vst::IParamValueQueue
        {
            explicit Queue (Steinberg::Vst::ParamID parameter) : id (parameter) {}

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
            Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }

            Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
            Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                                    Steinberg::Vst::ParamValue& value) override;
            Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
            {
                return Steinberg::kResultFalse;
            }

            Steinberg::Vst::ParamID id;
            std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
        };

        std::vector<Queue> queues;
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
        Steinberg::tresult setState (Steinberg::IBStream& stream) { return component->setState (&stream); }

        // Runs one block, with the parameter changes in it. out may be the
        // same vectors as in (in-place).
        void process (std::vector<float>* inLeftRight, std::vector<float>* outLeftRight, int numSamples,
                      const std::vector<ParameterPoint>& changes = {});
        // The same with changes made before the block (null for none).
        void process (std::vector<float>* inLeftRight, std::vector<float>* outLeftRight, int numSamples,
                      Steinberg::Vst::IParameterChanges* changes);
        // IAudioProcessor::getTailSamples, as the host would ask.
        Steinberg::uint32 tailSamples() { return processor->getTailSamples(); }

        // A block without any sample, as hosts send to flush parameters.
        void processNothing (bool withBuffers);

        // The output of a unit impulse on both inputs followed by silence, in
        // blocks of blockSize, both channels one after the other; the changes
        // go in the first block.
        std::vector<float> impulseResponse (int blockSize, int totalSamples, bool inPlace = false,
                                            const std::vector<ParameterPoint>& firstBlock = {});

        Steinberg::Vst::IComponent& getComponent() const { return *component; }

    private:
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        bool active = false;
    };

    // The instance's edit controller, connected to its component as hosts
    // connect them, and its editor view embedded in a host window (an X11
    // window id on Linux) for as long as this lives.
    class Editor
    {
    public:
        // The controller reports edits to `handler`, where one is given.
        Editor (const Module& module, Instance& instance, unsigned long parentWindow,
                Steinberg::Vst::IComponentHandler* handler = nullptr);
        ~Editor();

    private:
        Steinberg::Vst::IEditController* controller = nullptr;
        Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
        Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
        Steinberg::IPlugView* view = nullptr;
    };

    // An in-memory IBStream, as hosts hand to getState and setState.
    Bytes readAll (Steinberg::IBStream&);
}
