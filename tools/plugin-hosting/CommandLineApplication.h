#pragma once

#include <juce_events/juce_events.h>

// A command-line program that hosts plugins, run as a framework application
// rather than from a bare main, so that the framework sets up its message
// thread and window system (X error handling, threads) exactly as for a real
// host. `run` is given the arguments and returns the exit code:
// START_JUCE_APPLICATION (CommandLineApplication<run>).
template <int (*run) (const juce::StringArray&)>
class CommandLineApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    }

    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void shutdown() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (run (getCommandLineParameterArray()));
        quit();
    }
};
