#pragma once

// A CLAP host for tests, on clap-helpers' host and plugin proxy at their
// strictest checking level: every call in either direction is checked for its
// thread and for the plugin's activation and processing state, and any breach
// ends the process (a test cannot pass over it). As a real host it has a main
// thread (the one that made it) and an audio thread of its own that runs
// start_processing, process, reset and the active flushes; it answers
// request_callback, offers timers and serves both whenever the main thread
// waits. Only the CLAP headers are used: the plugin's framework stays inside it.

#include <clap/helpers/host.hh>
#include <clap/helpers/plugin-proxy.hh>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_clap_host
{
    using Bytes = std::vector<char>;
    constexpr auto handler = clap::helpers::MisbehaviourHandler::Terminate;
    constexpr auto checking = clap::helpers::CheckingLevel::Maximal;
    using CheckedHost = clap::helpers::Host<handler, checking>;
    using Proxy = clap::helpers::PluginProxy<handler, checking>;

    class Module
    {
    public:
        explicit Module (const std::string& clapFilePath);
        ~Module();

        const clap_plugin_factory& factory() const { return *pluginFactory; }
        const clap_plugin_descriptor& descriptor() const { return *pluginDescriptor; }

    private:
        void* handle = nullptr;
        const clap_plugin_entry* entry = nullptr;
        const clap_plugin_factory* pluginFactory = nullptr;
        const clap_plugin_descriptor* pluginDescriptor = nullptr;
    };

    // The host's audio engine: one job at a time, handed over by the main thread.
    class AudioThread
    {
    public:
        AudioThread();
        ~AudioThread();

        void start (std::function<void()> job);
        // True once the job has finished; false when the time ran out first.
        bool waitFor (std::chrono::milliseconds);

    private:
        void loop();

        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        bool pending = false, quitting = false;
        std::thread worker;
    };

    struct ParameterChange
    {
        clap_id id;
        uint32_t time;
        double value;
    };

    // Parameter values as a host hands them to process or flush, made off the
    // audio thread so that handing them over allocates nothing there.
    class InputEvents
    {
    public:
        InputEvents (const std::vector<ParameterChange>&, const std::function<void* (clap_id)>& cookieOf);
        const clap_input_events* list() const;

    private:
        std::vector<clap_event_param_value> values;
        mutable clap_input_events events {};
    };

    class Instance final : public CheckedHost
    {
    public:
        explicit Instance (const Module&);
        ~Instance() override;

        Proxy& plugin() { return *proxy; }

        // activate on the main thread, then start_processing on the audio thread.
        void activate (double sampleRate, uint32_t maxBlockSize);
        void deactivate();

        // Runs the job on the audio thread and serves the main thread's calls
        // (timers, callbacks, flush requests) until it is done.
        void onAudioThread (std::function<void()> job);
        void startOnAudioThread (std::function<void()> job);
        void finishAudioThreadJob();

        // On the audio thread: one block; out may be in (in-place).
        void process (float* const* in, float* const* out, uint32_t frames, const InputEvents&);
        InputEvents events (const std::vector<ParameterChange>& changes);

        // On the audio thread when active, else on the main thread, where a
        // CLAP host must make the call; with no audio either way.
        void flush (const std::vector<ParameterChange>& changes);

        // Plays both channels of `input` (left then right, the same length)
        // through the plugin in blocks of blockSize on the audio thread; the
        // changes go in the first block's events. The output is laid out as the input.
        std::vector<float> render (const std::vector<float>& input, int blockSize, bool inPlace = false,
                                   const std::vector<ParameterChange>& firstBlock = {});
        // The same, left running on the audio thread until finishAudioThreadJob.
        void startRender (const std::vector<float>& input, std::vector<float>& output, int blockSize,
                          bool inPlace = false, const std::vector<ParameterChange>& firstBlock = {});

        // The plugin's state through a stream that takes or gives at most
        // `chunk` bytes a call.
        Bytes save (size_t chunk = std::numeric_limits<size_t>::max());
        bool load (const Bytes&, size_t chunk = std::numeric_limits<size_t>::max());

        double parameterValue (clap_id);

        // What the main thread does between the test's calls: due timers, a
        // requested callback, a requested flush.
        void serveMainThread();

        size_t timerCount() const { return timers.size(); }

        std::atomic<int> valueRescans { 0 }, timerCalls { 0 }, tailChanges { 0 };
        // Parameter values the plugin sent to the host as if a user had moved them.
        std::atomic<int> valueEventsFromPlugin { 0 };

        bool threadCheckIsMainThread() const noexcept override;
        bool threadCheckIsAudioThread() const noexcept override;

    protected:
        void requestRestart() noexcept override {}
        void requestProcess() noexcept override {}
        void requestCallback() noexcept override { callbackRequested = true; }

        bool implementsLog() const noexcept override { return true; }
        void logLog (clap_log_severity, const char* message) const noexcept override;

        bool implementsParams() const noexcept override { return true; }
        void paramsRescan (clap_param_rescan_flags) noexcept override;
        void paramsClear (clap_id, clap_param_clear_flags) noexcept override {}
        void paramsRequestFlush() noexcept override { flushRequested = true; }

        bool implementsState() const noexcept override { return true; }
        void stateMarkDirty() noexcept override {}

        bool implementsLatency() const noexcept override { return true; }
        void latencyChanged() noexcept override {}

        bool implementsTail() const noexcept override { return true; }
        void tailChanged() noexcept override { ++tailChanges; }

        bool implementsTimerSupport() const noexcept override { return true; }
        bool timerSupportRegisterTimer (uint32_t periodMs, clap_id* timerId) noexcept override;
        bool timerSupportUnregisterTimer (clap_id timerId) noexcept override;

    private:
        struct Timer
        {
            clap_id id;
            std::chrono::milliseconds period;
            std::chrono::steady_clock::time_point due;
        };

        const std::thread::id mainThread = std::this_thread::get_id();
        AudioThread audioThread;
        const clap_plugin* clapPlugin = nullptr;
        std::unique_ptr<Proxy> proxy;
        std::vector<clap_param_info> parameters;
        clap_output_events output {};
        std::vector<Timer> timers;
        clap_id nextTimerId = 1;
        std::atomic<bool> callbackRequested { false }, flushRequested { false };
        bool active = false, audioBusy = false;
        int64_t steadyTime = 0;
    };
}
