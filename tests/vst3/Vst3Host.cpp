#include "Vst3Host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

using namespace Steinberg;

namespace vst3_host
{
    namespace
    {
        bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

        void check (bool ok, const std::string& what)
        {
            if (! ok)
                throw std::runtime_error (what);
        }

        // What a host hands to getState and setState: growable bytes with a
        // position, and a size it can tell, as most hosts' streams can.
        class MemoryStream final : public IBStream, public ISizeableStream
        {
        public:
            MemoryStream() = default;
            explicit MemoryStream (Bytes initial) : bytes (std::move (initial)) {}

            tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
            {
                if (sameId (iid, FUnknown_iid) || sameId (iid, IBStream_iid))
                    *obj = static_cast<IBStream*> (this);
                else if (sameId (iid, ISizeableStream_iid))
                    *obj = static_cast<ISizeableStream*> (this);
                else
                    return (*obj = nullptr, kNoInterface);

                addRef();
                return kResultOk;
            }

            // Lives on the test's stack: counting only catches unbalanced releases.
            uint32 PLUGIN_API addRef() override { return (uint32) ++refs; }
            uint32 PLUGIN_API release() override { return (uint32) --refs; }

            tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
            {
                const auto available = (int64) bytes.size() - position;
                const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));
                if (n > 0)
                    std::memcpy (buffer, bytes.data() + position, (size_t) n);
                position += n;
                if (numBytesRead != nullptr)
                    *numBytesRead = n;
                return kResultOk;
            }

            tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
            {
                if (numBytes < 0)
                    return kInvalidArgument;
                if ((size_t) (position + numBytes) > bytes.size())
                    bytes.resize ((size_t) (position + numBytes));
                std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
                position += numBytes;
                if (numBytesWritten != nullptr)
                    *numBytesWritten = numBytes;
                return kResultOk;
            }

            tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
            {
                const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
                if (base + pos < 0)
                    return kInvalidArgument;
                position = base + pos;
                if (result != nullptr)
                    *result = position;
                return kResultOk;
            }

            tresult PLUGIN_API tell (int64* pos) override
            {
                if (pos != nullptr)
                    *pos = position;
                return kResultOk;
            }

            tresult PLUGIN_API getStreamSize (int64& size) override { return (size = (int64) bytes.size(), kResultOk); }
            tresult PLUGIN_API setStreamSize (int64 size) override { return (bytes.resize ((size_t) size), kResultOk); }

            Bytes bytes;
            std::atomic<int> refs { 1 };

        private:
            int64 position = 0;
        };
    }

    ParameterChanges::ParameterChanges (const std::vector<ParameterPoint>& points)
    {
        for (const auto& point : points)
        {
            auto queue = std::find_if (queues.begin(), queues.end(), [&] (const Queue& q) { return q.id == point.id; });
            if (queue == queues.end())
                queue = queues.insert (queues.end(), Queue { point.id });
            queue->points.push_back ({ point.offset, point.value });
        }
    }

    tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
    {
        *obj = sameId (iid, FUnknown_iid) || sameId (iid, Vst::IParameterChanges_iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** obj)
    {
        *obj = sameId (iid, FUnknown_iid) || sameId (iid, Vst::IParamValueQueue_iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& offset, Vst::ParamValue& value)
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    Module::Module (const std::string& path)
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        check (handle != nullptr, "cannot load " + path + ": " + (dlerror() ?: ""));

        // Linux hosts call ModuleEntry before anything else.
        using Entry = bool (*) (void*);
        auto* entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        check (entry != nullptr && entry (handle), "ModuleEntry failed");

        using GetFactory = IPluginFactory* (*)();
        auto* getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        check (getFactory != nullptr, "no GetPluginFactory");
        pluginFactory = getFactory();
        check (pluginFactory != nullptr, "no factory");

        bool found = false;
        for (int32 i = 0; i < pluginFactory->countClasses() && ! found; ++i)
        {
            PClassInfo info;
            if (pluginFactory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                found = true;
            }
        }
        check (found, "no audio effect class");
    }

    Module::~Module()
    {
        if (pluginFactory != nullptr)
            pluginFactory->release();

        using Exit = bool (*)();
        if (auto* exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }

    Instance::Instance (const Module& module)
    {
        void* object = nullptr;
        check (module.factory().createInstance (module.effectClass(), Vst::IComponent_iid, &object) == kResultOk
                   && object != nullptr,
               "createInstance failed");
        component = static_cast<Vst::IComponent*> (object);
        check (component->initialize (nullptr) == kResultOk, "initialize failed");
        check (component->queryInterface (Vst::IAudioProcessor_iid, &object) == kResultOk, "no IAudioProcessor");
        processor = static_cast<Vst::IAudioProcessor*> (object);

        // Hosts switch on the buses they connect; an inactive bus gets no audio.
        for (auto direction : { Vst::kInput, Vst::kOutput })
            check (component->activateBus (Vst::kAudio, direction, 0, true) == kResultOk, "activateBus failed");
    }

    Instance::~Instance()
    {
        if (active)
            deactivate();

        processor->release();
        component->terminate();
        component->release();
    }

    void Instance::activate (double sampleRate, int maxBlockSize)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
        check (processor->setupProcessing (setup) == kResultOk, "setupProcessing failed");
        check (component->setActive (true) == kResultOk, "setActive (true) failed");
        processor->setProcessing (true);
        active = true;
    }

    void Instance::deactivate()
    {
        processor->setProcessing (false);
        component->setActive (false);
        active = false;
    }

    Bytes Instance::getState()
    {
        MemoryStream stream;
        check (component->getState (&stream) == kResultOk, "getState failed");
        check (stream.refs == 1, "getState left the stream referenced");
        return stream.bytes;
    }

    tresult Instance::setState (const Bytes& chunk)
    {
        MemoryStream stream (chunk);
        const auto result = component->setState (&stream);
        check (stream.refs == 1, "setState left the stream referenced");
        return result;
    }

    void Instance::process (std::vector<float>* in, std::vector<float>* out, int numSamples,
                            const std::vector<ParameterPoint>& changes)
    {
        ParameterChanges parameterChanges (changes);
        process (in, out, numSamples, changes.empty() ? nullptr : &parameterChanges);
    }

    void Instance::process (std::vector<float>* in, std::vector<float>* out, int numSamples,
                            Vst::IParameterChanges* changes)
    {
        float* inputs[] { in[0].data(), in[1].data() };
        float* outputs[] { out[0].data(), out[1].data() };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        check (processor->process (data) == kResultOk, "process failed");
    }

    void Instance::processNothing (bool withBuffers)
    {
        std::vector<float> silence[2] { std::vector<float> (1), std::vector<float> (1) };

        if (withBuffers)
        {
            process (silence, silence, 0);
            return;
        }

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        check (processor->process (data) == kResultOk, "process without buffers failed");
    }

    std::vector<float> Instance::impulseResponse (int blockSize, int totalSamples, bool inPlace,
                                                  const std::vector<ParameterPoint>& firstBlock)
    {
        std::vector<float> response ((size_t) totalSamples * 2);
        std::vector<float> in[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
        std::vector<float> separateOut[2] { in[0], in[1] };
        auto* out = inPlace ? in : separateOut;

        for (int start = 0; start < totalSamples; start += blockSize)
        {
            const int n = std::min (blockSize, totalSamples - start);
            for (auto& channel : in)
                std::fill (channel.begin(), channel.end(), 0.0f);
            if (start == 0)
                in[0][0] = in[1][0] = 1.0f;

            process (in, out, n, start == 0 ? firstBlock : std::vector<ParameterPoint> {});

            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (out[ch].begin(), n, response.begin() + ch * totalSamples + start);
        }

        return response;
    }

    namespace
    {
        // What the editor's view knows of its host window: its size, which the
        // host here leaves as the view asks.
        class PlugFrame final : public IPlugFrame
        {
        public:
            tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
            {
                *obj = sameId (iid, FUnknown_iid) || sameId (iid, IPlugFrame_iid) ? this : nullptr;
                return *obj != nullptr ? kResultOk : kNoInterface;
            }
            uint32 PLUGIN_API addRef() override { return 1; }
            uint32 PLUGIN_API release() override { return 1; }

            tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
            {
                return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
            }
        };

        PlugFrame plugFrame;
    }

    Editor::Editor (const Module& module, Instance& instance, unsigned long parentWindow, Vst::IComponentHandler* handler)
    {
        auto& component = instance.getComponent();
        TUID controllerClass {};
        check (component.getControllerClassId (controllerClass) == kResultOk, "no controller class");

        void* object = nullptr;
        check (module.factory().createInstance (controllerClass, Vst::IEditController_iid, &object) == kResultOk
                   && object != nullptr,
               "cannot create the controller");
        controller = static_cast<Vst::IEditController*> (object);
        check (controller->initialize (nullptr) == kResultOk, "controller initialize failed");

        check (component.queryInterface (Vst::IConnectionPoint_iid, &object) == kResultOk, "component is no connection point");
        componentPoint = static_cast<Vst::IConnectionPoint*> (object);
        check (controller->queryInterface (Vst::IConnectionPoint_iid, &object) == kResultOk, "controller is no connection point");
        controllerPoint = static_cast<Vst::IConnectionPoint*> (object);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        if (handler != nullptr)
            controller->setComponentHandler (handler);

        view = controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, "no editor view");
        check (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue, "no X11 editor");
        view->setFrame (&plugFrame);
        check (view->attached (reinterpret_cast<void*> (parentWindow), kPlatformTypeX11EmbedWindowID) == kResultOk,
               "the view did not attach");
    }

    Editor::~Editor()
    {
        view->removed();
        view->setFrame (nullptr);
        view->release();
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->setComponentHandler (nullptr);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        controller->release();
    }
}
