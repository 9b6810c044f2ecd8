/*
 * A CLAP test host. Module loads the plugin library and takes its single factory entry.
 * AudioThread runs one job at a time on a worker thread, and InputEvents packs parameter changes
 * into CLAP event lists ahead of time. Instance creates the plugin behind a checking proxy, caches
 * its parameter infos for event cookies, and drives activation, processing, flushes and state
 * streams. Whenever the main thread waits for the worker, it serves the plugin's timers, callbacks
 * and flush requests. Every Instance must be destroyed before the Module it came from, because the
 * module's destructor deinitialises the entry and unloads the library.
 */
#include "ClapHost.h"

#include <clap/helpers/host.hxx>
#include <clap/helpers/plugin-proxy.hxx>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

// The helpers' implementation headers are included only in this file, so both templates are
// instantiated here, once, for the chosen handler and checking level.
template class clap::helpers::Host<test_clap_host::handler, test_clap_host::checking>;
template class clap::helpers::PluginProxy<test_clap_host::handler, test_clap_host::checking>;

namespace test_clap_host
{
    namespace
    {
        // Only an AudioThread worker sets this, so any instance's worker passes the audio-thread
        // check, and no other thread does.
        thread_local bool onHostAudioThread = false;

        void check (bool ok, const std::string& what)
        {
            if (! ok)
                throw std::runtime_error (what);
        }
    }

    Module::Module (const std::string& path)
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW makes a library with unresolved symbols fail here rather than at its first
        // call.
        check (handle != nullptr, "cannot load " + path + ": " + (dlerror() ?: ""));
        entry = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));
        check (entry != nullptr && entry->init (path.c_str()), "no clap_entry, or its init failed");
        pluginFactory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        // Exactly one plugin is accepted, and Instance always creates that one.
        check (pluginFactory != nullptr && pluginFactory->get_plugin_count (pluginFactory) == 1, "not one plugin in the factory");
        pluginDescriptor = pluginFactory->get_plugin_descriptor (pluginFactory, 0);
        check (pluginDescriptor != nullptr, "no descriptor");
    }

    Module::~Module()
    {
        // deinit runs before dlclose because its code lives in the library being unloaded.
        entry->deinit();
        dlclose (handle);
    }

    //==========================================================================
    AudioThread::AudioThread() : worker ([this] { loop(); }) {}

    AudioThread::~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quitting = true;
        }
        // A job still pending is run before the worker returns, because loop quits only when
        // nothing is pending.
        changed.notify_all();
        worker.join();
    }

    void AudioThread::start (std::function<void()> newJob)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Blocks until the previous job has ended, which keeps one job at a time.
        changed.wait (lock, [this] { return ! pending; });
        job = std::move (newJob);
        pending = true;
        changed.notify_all();
    }

    bool AudioThread::waitFor (std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, time, [this] { return ! pending; });
    }

    void AudioThread::loop()
    {
        onHostAudioThread = true;
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            changed.wait (lock, [this] { return pending || quitting; });
            if (! pending)
                return;

            // The lock is released while the job runs, so start and waitFor can take it meanwhile.
            lock.unlock();
            job();
            // The job's captures are destroyed here, before pending is cleared, so the main thread
            // never sees a finished job that still holds them.
            job = nullptr;
            lock.lock();
            pending = false;
            changed.notify_all();
        }
    }

    //==========================================================================
    InputEvents::InputEvents (const std::vector<ParameterChange>& changes, const std::function<void* (clap_id)>& cookieOf)
    {
        for (const auto& change : changes)
        {
            clap_event_param_value event {};
            // The header's last field, the flags, is zero. Changes are kept in the given order, so
            // callers list them by time.
            event.header = { sizeof (event), change.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = change.id;
            // An id the host does not know gets a null cookie.
            event.cookie = cookieOf (change.id);
            event.note_id = -1;
            // -1 in each of these fields addresses the parameter as a whole rather than a note,
            // port, channel or key.
            event.port_index = event.channel = event.key = -1;
            event.value = change.value;
            values.push_back (event);
        }

        // Neither callback captures anything; each finds the object through ctx, which list sets.
        events.size = [] (const clap_input_events* list) { return (uint32_t) static_cast<InputEvents*> (list->ctx)->values.size(); };
        events.get = [] (const clap_input_events* list, uint32_t index) -> const clap_event_header*
        {
            const auto& all = static_cast<InputEvents*> (list->ctx)->values;
            return index < all.size() ? &all[index].header : nullptr;
        };
    }

    // Points at the list where it is now: it may have been copied or moved.
    const clap_input_events* InputEvents::list() const
    {
        events.ctx = const_cast<InputEvents*> (this);
        return &events;
    }

    //==========================================================================
    Instance::Instance (const Module& module) : CheckedHost ("Tarrowin CLAP host test", "Tarrowin", "", "1.0")
    {
        // Of what the plugin reports back, only the value changes are counted.
        output.ctx = this;
        // Every event is accepted, so the plugin never meets a full queue.
        output.try_push = [] (const clap_output_events* list, const clap_event_header* event)
        {
            if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
                ++static_cast<Instance*> (list->ctx)->valueEventsFromPlugin;
            return true;
        };

        clapPlugin = module.factory().create_plugin (&module.factory(), clapHost(), module.descriptor().id);
        check (clapPlugin != nullptr, "create_plugin failed");
        proxy = std::make_unique<Proxy> (*clapPlugin, *this);
        check (proxy->init(), "init failed");
        // The tests rely on all three extensions, so an instance without one fails at
        // construction.
        check (proxy->canUseParams() && proxy->canUseState() && proxy->canUseAudioPorts(), "no params, state or audio ports");

        for (uint32_t i = 0; i < proxy->paramsCount(); ++i)
        {
            clap_param_info info {};
            check (proxy->paramsGetInfo (i, &info), "params.get_info failed");
            parameters.push_back (info);
        }

        // Answers whatever the plugin requested during init, such as a callback or a timer.
        serveMainThread();
    }

    Instance::~Instance()
    {
        // CLAP requires a plugin to be deactivated before it is destroyed, and the checking proxy
        // ends the process otherwise.
        if (active)
            deactivate();

        proxy->destroy();
    }

    void Instance::activate (double sampleRate, uint32_t maxBlockSize)
    {
        check (proxy->activate (sampleRate, 1, maxBlockSize), "activate failed");
        // active is set before start_processing, so if that fails and check throws, the destructor
        // still deactivates. It also means a flush requested during the start goes to the audio
        // thread.
        active = true;
        bool started = false;
        onAudioThread ([&] { started = proxy->startProcessing(); });
        check (started, "start_processing failed");
    }

    void Instance::deactivate()
    {
        onAudioThread ([&] { proxy->stopProcessing(); });
        proxy->deactivate();
        // active is cleared before serving, so a flush request that waited is served on the main
        // thread as an inactive flush.
        active = false;
        serveMainThread();
    }

    void Instance::startOnAudioThread (std::function<void()> job)
    {
        // While audioBusy is set, serveMainThread leaves flush requests waiting.
        audioBusy = true;
        audioThread.start (std::move (job));
    }

    void Instance::finishAudioThreadJob()
    {
        // The main thread polls every 5 ms and serves the plugin's main-thread requests meanwhile,
        // as a real host's event loop would.
        while (! audioThread.waitFor (std::chrono::milliseconds (5)))
            serveMainThread();

        audioBusy = false;
        // One last serve takes a flush request that had to wait for the job.
        serveMainThread();
    }

    void Instance::onAudioThread (std::function<void()> job)
    {
        startOnAudioThread (std::move (job));
        finishAudioThreadJob();
    }

    InputEvents Instance::events (const std::vector<ParameterChange>& changes)
    {
        return InputEvents (changes, [this] (clap_id id) -> void*
        {
            // A linear search of the cached infos; an unknown id yields a null cookie.
            for (const auto& info : parameters)
                if (info.id == id)
                    return info.cookie;
            return nullptr;
        });
    }

    void Instance::process (float* const* in, float* const* out, uint32_t frames, const InputEvents& inputEvents)
    {
        // Both buses carry two channels, no latency and no constant-channel mask. in and out may
        // be the same arrays for in-place processing.
        clap_audio_buffer inputs { const_cast<float**> (in), nullptr, 2, 0, 0 };
        clap_audio_buffer outputs { const_cast<float**> (out), nullptr, 2, 0, 0 };

        clap_process data {};
        data.steady_time = steadyTime;
        data.frames_count = frames;
        data.audio_inputs = &inputs;
        data.audio_outputs = &outputs;
        data.audio_inputs_count = 1;
        data.audio_outputs_count = 1;
        data.in_events = inputEvents.list();
        data.out_events = &output;
        proxy->process (&data);
        // steady_time counts every frame this instance has processed and is never reset, including
        // across activations.
        steadyTime += frames;
    }

    void Instance::flush (const std::vector<ParameterChange>& changes)
    {
        // The events are built on the calling thread, so the audio thread only reads them. They
        // are captured by reference because onAudioThread waits for the job.
        const auto in = events (changes);

        if (active)
            onAudioThread ([&] { proxy->paramsFlush (in.list(), &output); });
        else
            proxy->paramsFlush (in.list(), &output);
    }

    std::vector<float> Instance::render (const std::vector<float>& input, int blockSize, bool inPlace,
                                         const std::vector<ParameterChange>& firstBlock)
    {
        std::vector<float> output;
        startRender (input, output, blockSize, inPlace, firstBlock);
        finishAudioThreadJob();
        // output is captured by reference in startRender, which is why it is returned only after
        // the job has finished.
        return output;
    }

    void Instance::startRender (const std::vector<float>& input, std::vector<float>& output, int blockSize, bool inPlace,
                                const std::vector<ParameterChange>& firstBlock)
    {
        // input and output are captured by reference: the caller keeps both alive and untouched
        // until finishAudioThreadJob returns.
        output.assign (input.size(), 0.0f);

        // The event lists are built here on the main thread and captured by value. Only the first
        // block gets the changes, and every later block gets the empty list.
        startOnAudioThread ([this, &input, &output, blockSize, inPlace, changes = events (firstBlock), none = events ({})]
        {
            // The input is planar, left then right. For 2 × 16384 samples in blocks of 17, total
            // is 16384: 963 full blocks and a last one of 13 frames.
            const auto total = (int) input.size() / 2;
            std::vector<float> in[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
            std::vector<float> separateOut[2] { in[0], in[1] };
            // In place, out aliases in, so the plugin writes over its own input buffers.
            auto* out = inPlace ? in : separateOut;
            float* inputs[] { in[0].data(), in[1].data() };
            float* outputs[] { out[0].data(), out[1].data() };

            for (int start = 0; start < total; start += blockSize)
            {
                const int n = std::min (blockSize, total - start);
                for (int ch = 0; ch < 2; ++ch)
                    std::copy_n (input.begin() + ch * total + start, n, in[ch].begin());

                process (inputs, outputs, (uint32_t) n, start == 0 ? changes : none);

                for (int ch = 0; ch < 2; ++ch)
                    std::copy_n (out[ch].begin(), n, output.begin() + ch * total + start);
            }
        });
    }

    Bytes Instance::save (size_t chunk)
    {
        struct Sink
        {
            Bytes bytes;
            size_t chunk;
        } sink { {}, chunk };

        const clap_ostream stream { &sink, [] (const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t
        {
            auto& to = *static_cast<Sink*> (s->ctx);
            // Taking at most chunk bytes a call forces the plugin to loop on partial writes; the
            // default maximum takes everything at once.
            const auto n = (size_t) std::min<uint64_t> (size, to.chunk);
            to.bytes.insert (to.bytes.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + n);
            return (int64_t) n;
        } };

        check (proxy->stateSave (&stream), "state.save failed");
        // Serves any callback the plugin requested while saving.
        serveMainThread();
        return sink.bytes;
    }

    bool Instance::load (const Bytes& bytes, size_t chunk)
    {
        struct Source
        {
            const Bytes& bytes;
            size_t at, chunk;
        } source { bytes, 0, chunk };

        const clap_istream stream { &source, [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
        {
            auto& from = *static_cast<Source*> (s->ctx);
            // The smallest of the request, the chunk and what remains. At the end it returns 0,
            // which tells the plugin the stream is exhausted.
            const auto n = (size_t) std::min<uint64_t> ({ size, from.chunk, from.bytes.size() - from.at });
            if (n > 0)
                std::memcpy (buffer, from.bytes.data() + from.at, n);
            from.at += n;
            return (int64_t) n;
        } };

        const bool loaded = proxy->stateLoad (&stream);
        // Serves what the load requested, such as a callback after the restore.
        serveMainThread();
        return loaded;
    }

    double Instance::parameterValue (clap_id id)
    {
        double value = 0.0;
        // A value the plugin refuses to report throws instead of returning a default.
        check (proxy->paramsGetValue (id, &value), "params.get_value failed");
        return value;
    }

    void Instance::serveMainThread()
    {
        const auto now = std::chrono::steady_clock::now();
        std::vector<clap_id> due;

        for (auto& timer : timers)
            if (now >= timer.due)
            {
                // The next due time is reckoned from now, not from the old due time, so a late
                // serve fires each timer once rather than in a burst.
                timer.due = now + timer.period;
                due.push_back (timer.id);
            }

        // A timer may unregister itself or another one while it runs.
        for (const auto id : due)
            if (std::any_of (timers.begin(), timers.end(), [id] (const Timer& t) { return t.id == id; }))
            {
                ++timerCalls;
                proxy->timerSupportOnTimer (id);
            }

        // The request is cleared before the callback runs, so a request made inside on_main_thread
        // waits for the next serve.
        if (callbackRequested.exchange (false))
            proxy->onMainThread();

        // An active plugin's flush belongs on the audio thread, which is busy
        // with a job now: the request waits for the job to end.
        if (! audioBusy && flushRequested.exchange (false))
            flush ({});
    }

    // mainThread is the thread that constructed this instance.
    bool Instance::threadCheckIsMainThread() const noexcept { return std::this_thread::get_id() == mainThread; }
    bool Instance::threadCheckIsAudioThread() const noexcept { return onHostAudioThread; }

    // The plugin's reports of calls it refused (the unknown-id rows make some on
    // purpose) show in the test's output.
    void Instance::logLog (clap_log_severity severity, const char* message) const noexcept
    {
        std::fprintf (stderr, "[CLAP log, severity %d] %s\n", (int) severity, message);
    }

    void Instance::paramsRescan (clap_param_rescan_flags flags) noexcept
    {
        // Only rescans that can change values are counted; rescans of names or texts alone are
        // not.
        if ((flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL)) != 0)
            ++valueRescans;
    }

    bool Instance::timerSupportRegisterTimer (uint32_t periodMs, clap_id* timerId) noexcept
    {
        // A period of at least 1 ms keeps a 0 ms timer from being due on every serve. Ids start at
        // 1 and are never reused.
        const auto period = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
        timers.push_back ({ nextTimerId, period, std::chrono::steady_clock::now() + period });
        *timerId = nextTimerId++;
        return true;
    }

    bool Instance::timerSupportUnregisterTimer (clap_id timerId) noexcept
    {
        const auto before = timers.size();
        timers.erase (std::remove_if (timers.begin(), timers.end(), [timerId] (const Timer& t) { return t.id == timerId; }), timers.end());
        // True only when a timer with that id was registered.
        return timers.size() < before;
    }
}
