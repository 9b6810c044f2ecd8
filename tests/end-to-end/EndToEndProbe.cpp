// The end-to-end tests' hands and eyes on a running Tarrowin (the standalone app,
// or the LV2 plugin in a JACK host): prepares and checks the app's settings file,
// finds and closes its window on the X server, and plays audio through it as
// another JACK client (expecting reverb on what comes back, or silence).

#include "processor/StateReader.h"
#include "processor/TarrowinAudioProcessor.h"

#include <jack/jack.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    int fail (const std::string& message)
    {
        std::fprintf (stderr, "FAIL: %s\n", message.c_str());
        return 1;
    }

    juce::PropertiesFile openSettings (const juce::File& file)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return juce::PropertiesFile (file, options);
    }

    // What a user would have after unmuting the input, picking JACK, turning "Size"
    // and pressing "Random Allpass" until the reverb sounded right.
    int writeSettings (const juce::File& file, float width)
    {
        // The saved state comes from a real processor instead of being written by hand, so it has
        // exactly the layout that the processor's own getStateInformation produces.
        TarrowinAudioProcessor processor;
        auto* size = processor.valueTreeState.getParameter (ParameterTable::idOf ("width"));
        // The parameter takes a normalised value, so the plain width is converted first. The
        // pointer named size holds the "width" parameter.
        size->setValueNotifyingHost (size->convertTo0to1 (width));
        // The randomised coefficients become part of the state that is saved just below.
        processor.randomiseAllpassCoefficients();

        juce::MemoryBlock state;
        processor.getStateInformation (state);

        // Describes the JACK device named "system" for both directions, at 48000 Hz with 256-frame
        // buffers.
        juce::XmlElement deviceSetup ("DEVICESETUP");
        deviceSetup.setAttribute ("deviceType", "JACK");
        deviceSetup.setAttribute ("audioOutputDeviceName", "system");
        deviceSetup.setAttribute ("audioInputDeviceName", "system");
        deviceSetup.setAttribute ("audioDeviceRate", 48000.0);
        deviceSetup.setAttribute ("audioDeviceBufferSize", 256);

        // Makes sure the directory exists before the file is saved into it.
        file.getParentDirectory().createDirectory();
        auto settings = openSettings (file);
        // The state is stored as base64 text under "filterState". The XmlElement given to
        // "audioSetup" below is stored as nested XML.
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("shouldMuteInput", false);
        settings.setValue ("audioSetup", &deviceSetup);
        // saveIfNeeded writes because values changed above. A false return means the write failed,
        // and the run exits with 1.
        return settings.saveIfNeeded() ? 0 : fail ("could not write " + file.getFullPathName().toStdString());
    }

    int checkSettings (const juce::File& file, float width)
    {
        if (! file.existsAsFile())
            return fail ("no settings file at " + file.getFullPathName().toStdString());

        auto settings = openSettings (file);
        juce::MemoryBlock state;

        // A missing key, text that does not decode, or a block that decodes to nothing are all
        // reported the same way.
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
            return fail ("the settings file holds no \"filterState\"");

        TarrowinAudioProcessor processor;
        // Restores the state into a fresh processor and reads the width back, so the check goes
        // through the processor's own restore path.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        const float stored = processor.valueTreeState.getRawParameterValue (ParameterTable::idOf ("width"))->load();

        // The tolerance is 0.01. For example, a written 1.5 that reads back as 1.505 passes, and
        // one that reads back as 1.52 fails.
        if (std::abs (stored - width) > 0.01f)
            return fail ("\"filterState\" holds width " + std::to_string (stored) + ", expected " + std::to_string (width));

        std::printf ("settings hold filterState with width %g\n", stored);
        return 0;
    }

    // The two dispersion tables in the settings file's state, as the text they are stored as.
    int printTables (const juce::File& file)
    {
        juce::MemoryBlock state;

        if (! state.fromBase64Encoding (openSettings (file).getValue ("filterState")) || state.isEmpty())
            return fail ("the settings file " + file.getFullPathName().toStdString() + " holds no \"filterState\"");

        // The state is parsed with StateReader rather than a processor, so the tables come out as
        // the attribute text exactly as stored.
        const auto root = StateReader::readBlock (state.getData(), state.getSize());
        // A failed parse leaves root empty and both pointers null, which is reported below as
        // missing tables.
        const auto* tableA = root.has_value() ? root->findAttribute ("springACoeffs") : nullptr;
        const auto* tableB = root.has_value() ? root->findAttribute ("springBCoeffs") : nullptr;

        if (tableA == nullptr || tableB == nullptr)
            return fail ("\"filterState\" holds no dispersion tables");

        std::printf ("springACoeffs=%s\nspringBCoeffs=%s\n", tableA->c_str(), tableB->c_str());
        return 0;
    }

    std::string textProperty (Display* display, Window window, Atom property)
    {
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        std::string text;

        // The length is counted in 32-bit units, so at most 4096 bytes are read and a longer title
        // is cut. Only 8-bit data is taken as text. Any other format, or a missing property, gives
        // an empty string.
        if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                                &remaining, &data) == Success && data != nullptr && format == 8)
            text.assign (reinterpret_cast<char*> (data), count);

        // Xlib allocates data even when the format is rejected above, so it is freed whenever it
        // is set.
        if (data != nullptr)
            XFree (data);

        return text;
    }

    // The framework writes its title as UTF-8 into both name properties.
    std::string windowName (Display* display, Window window)
    {
        const auto name = textProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False));
        // Falls back to WM_NAME when _NET_WM_NAME is absent or empty.
        return name.empty() ? textProperty (display, window, XA_WM_NAME) : name;
    }

    Window findWindow (Display* display, const std::string& title)
    {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        // Only direct children of the root window are examined, in the order XQueryTree returns
        // them. The loop stops at the first viewable one whose name equals title exactly, and 0
        // means none matched.
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes;

                if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable
                    && windowName (display, children[i]) == title)
                    found = children[i];
            }

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    Display* openDisplay (double timeoutSeconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double> (timeoutSeconds);

        // Tries at least once, then every 100 ms until the deadline, so a server that comes up
        // within the timeout is still reached. Returns null once the deadline passes.
        for (;;)
        {
            if (auto* display = XOpenDisplay (nullptr))
                return display;

            if (Clock::now() > deadline)
                return nullptr;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    int waitForWindow (const std::string& title, double timeoutSeconds)
    {
        auto* display = openDisplay (timeoutSeconds);

        if (display == nullptr)
            return fail ("cannot reach the X server");

        // This deadline starts only after the display is open, so the whole call can take up to
        // twice timeoutSeconds.
        const auto deadline = Clock::now() + std::chrono::duration<double> (timeoutSeconds);

        // Each poll reruns the full search, so a window that is mapped or titled later is still
        // found.
        while (findWindow (display, title) == 0)
        {
            if (Clock::now() > deadline)
            {
                XCloseDisplay (display);
                return fail ("no window titled \"" + title + "\" appeared");
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        std::printf ("window \"%s\" is open\n", title.c_str());
        XCloseDisplay (display);
        return 0;
    }

    // Clicks the close button that the framework draws at the right end of the
    // window's title bar, as a user would.
    int closeWindow (const std::string& title)
    {
        auto* display = openDisplay (5.0);

        if (display == nullptr)
            return fail ("cannot reach the X server");

        const Window window = findWindow (display, title);

        if (window == 0)
        {
            XCloseDisplay (display);
            return fail ("no window titled \"" + title + "\" to close");
        }

        XWindowAttributes attributes;
        // The attributes give the width used below. The origin is translated into root
        // coordinates, because the x and y in the attributes are relative to the parent.
        XGetWindowAttributes (display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

        // Traced: the button is 26 - 26/8 = 23 pixels wide, so the click lands at x + width - 23/4
        // - 23/2 - 1 = x + width - 17, and 13 pixels below the window's top.
        const int titleBarHeight = 26;
        const int buttonWidth = titleBarHeight - titleBarHeight / 8;
        const int clickX = x + attributes.width - buttonWidth / 4 - buttonWidth / 2 - 1;
        const int clickY = y + titleBarHeight / 2;

        // Screen -1 means the current screen. The pointer rests for 200 ms before the press, and
        // the release follows 100 ms later. Each XSync makes the server take the event before the
        // wait starts.
        XTestFakeMotionEvent (display, -1, clickX, clickY, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    // Asks the window to close, as a window manager's close button does.
    int deleteWindow (const std::string& title)
    {
        auto* display = openDisplay (5.0);

        if (display == nullptr)
            return fail ("cannot reach the X server");

        const Window window = findWindow (display, title);

        if (window == 0)
        {
            XCloseDisplay (display);
            return fail ("no window titled \"" + title + "\" to close");
        }

        // This is the standard WM_PROTOCOLS client message, carrying WM_DELETE_WINDOW in its first
        // data word.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the event goes to the client that created the window.
        XSendEvent (display, window, False, NoEventMask, &event);
        // Flushes the message to the server before the connection is closed.
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    // The editor paints its whole background cyan: a window that shows the
    // editor holds at least that many cyan pixels.
    int checkEditorFace (const std::string& title, int minimumCyanPixels)
    {
        auto* display = openDisplay (5.0);

        if (display == nullptr)
            return fail ("cannot reach the X server");

        const Window window = findWindow (display, title);
        XWindowAttributes attributes {};

        // Also fails when the attributes cannot be read, because the capture below needs the width
        // and height.
        if (window == 0 || ! XGetWindowAttributes (display, window, &attributes))
        {
            XCloseDisplay (display);
            return fail ("no window titled \"" + title + "\"");
        }

        int cyan = 0;

        // Captures the whole window as a ZPixmap. If the capture fails, the count stays 0, and the
        // check then fails unless the minimum is 0 or less.
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                     AllPlanes, ZPixmap))
        {
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    cyan += (XGetPixel (image, x, y) & 0xffffff) == 0x00ffff ? 1 : 0;

            XDestroyImage (image);
        }

        XCloseDisplay (display);
        std::printf ("window \"%s\" (%d x %d) shows %d cyan pixels\n", title.c_str(), attributes.width,
                     attributes.height, cyan);
        return cyan >= minimumCyanPixels ? 0 : fail ("the window does not show the editor's face");
    }

    // Shared between the JACK process thread and the main thread. The main thread sets armed and
    // reads frame. The callback reads armed, writes frame, and fills recorded, which is sized
    // before the client is activated.
    struct AudioProbe
    {
        static constexpr float impulse = 0.5f;
        // One impulse is sent at frame 100 of every 24000-frame stretch. At 48000 Hz that puts
        // impulses at frames 100, 24100, 48100 and so on, two per second.
        static constexpr int impulseSpacing = 24000;

        jack_port_t* outs[2] {};
        jack_port_t* ins[2] {};
        std::vector<float> recorded;
        std::atomic<bool> armed { false };
        // Counts the frames processed since arming. The main thread waits until it reaches
        // recorded.size().
        std::atomic<size_t> frame { 0 };

        // Silent until armed, so counting starts once every port is connected.
        static int process (jack_nframes_t frames, void* self)
        {
            auto& probe = *static_cast<AudioProbe*> (self);
            const bool armed = probe.armed.load();
            const size_t start = probe.frame.load();

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* out = static_cast<float*> (jack_port_get_buffer (probe.outs[ch], frames));
                auto* in = static_cast<float*> (jack_port_get_buffer (probe.ins[ch], frames));

                for (jack_nframes_t i = 0; i < frames; ++i)
                {
                    const size_t n = start + i;
                    // Both outputs carry the same impulse train.
                    out[i] = armed && n % impulseSpacing == 100 ? impulse : 0.0f;

                    // Only channel 0's return is recorded. Frames past the end of recorded are
                    // still played but not kept.
                    if (armed && ch == 0 && n < probe.recorded.size())
                        probe.recorded[n] = in[i];
                }
            }

            // frame is read once at the start of the block and stored once at its end, so both
            // channels number a block's frames from the same start.
            if (armed)
                probe.frame = start + frames;

            return 0;
        }
    };

    jack_client_t* connectToJack (std::chrono::steady_clock::time_point deadline)
    {
        for (;;)
        {
            // JackNoStartServer makes the call fail when no server is running instead of starting
            // one, so the loop waits for the test's own server, retrying every 200 ms.
            if (auto* client = jack_client_open ("tarrowin-probe", JackNoStartServer, nullptr))
                return client;

            if (Clock::now() > deadline)
                return nullptr;

            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
    }

    // The app looks for JACK only when it starts, so the server must be up first.
    int waitForJack (double timeoutSeconds)
    {
        // The duration_cast is needed because adding a double-based duration to a time_point gives
        // a double-based time_point, which does not convert implicitly to connectToJack's
        // parameter type.
        auto* client = connectToJack (Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (timeoutSeconds)));

        if (client == nullptr)
            return fail ("cannot reach the JACK server");

        // Only reachability is checked, so the client is closed at once.
        jack_client_close (client);
        return 0;
    }

    enum class Expect { reverb, silence };

    int checkAudio (double seconds, const juce::String& jackClient, const juce::StringArray& portNames,
                    Expect expect = Expect::reverb)
    {
        // One 20-second deadline covers both connecting to JACK and waiting for the app's ports to
        // appear.
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        jack_client_t* client = connectToJack (deadline);

        if (client == nullptr)
            return fail ("cannot reach the JACK server");

        const auto sampleRate = jack_get_sample_rate (client);
        // Two inputs, then two outputs.
        juce::StringArray theirPorts;

        // Builds full port names of the form "client:port", for example "Tarrowin:in_1".
        for (const auto& name : portNames)
            theirPorts.add (jackClient + ":" + name);

        for (const auto& name : theirPorts)
        {
            while (jack_port_by_name (client, name.toRawUTF8()) == nullptr)
            {
                if (Clock::now() > deadline)
                {
                    jack_client_close (client);
                    return fail ("no JACK port " + name.toStdString() + " was registered");
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
        }

        std::printf ("%s's JACK ports are registered\n", jackClient.toRawUTF8());

        AudioProbe probe;
        // Sized from the server's rate. For example, 2 seconds at 48000 Hz gives 96000 zero-filled
        // samples. Sizing happens before activation, so the callback never sees a resize.
        probe.recorded.assign ((size_t) (seconds * sampleRate), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto suffix = std::to_string (ch + 1);
            probe.outs[ch] = jack_port_register (client, ("send_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            probe.ins[ch] = jack_port_register (client, ("return_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }

        // The process callback is set before the client is activated, as JACK requires.
        jack_set_process_callback (client, AudioProbe::process, &probe);
        jack_activate (client);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Routes send_N into the app's Nth input (theirPorts[ch]) and the app's Nth output
            // (theirPorts[ch + 2]) into return_N.
            jack_connect (client, jack_port_name (probe.outs[ch]), theirPorts[ch].toRawUTF8());
            jack_connect (client, theirPorts[ch + 2].toRawUTF8(), jack_port_name (probe.ins[ch]));
        }

        // Arming after connecting means frame 0 is counted only once the routes exist.
        probe.armed = true;

        // This wait has no deadline of its own. It ends when the callback has counted as many
        // frames as there are recorded samples.
        while (probe.frame.load() < probe.recorded.size())
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        // Deactivates before recorded is read, so the callback no longer writes to it.
        jack_deactivate (client);
        jack_client_close (client);

        // A dry copy alone would be two nonzero samples per impulse; a reverb rings
        // for thousands of samples after each one.
        int ringing = 0;
        float peak = 0.0f;

        for (const float x : probe.recorded)
        {
            peak = std::max (peak, std::abs (x));

            // 1.0e-4 is -80 dB, the threshold named in the report below.
            if (std::abs (x) > 1.0e-4f)
                ++ringing;
        }

        std::printf ("returned audio: peak %.4f, %d samples above -80 dB out of %zu\n", peak, ringing,
                     probe.recorded.size());

        // Silence is judged strictly: any nonzero sample at all fails.
        if (expect == Expect::silence)
            return peak == 0.0f ? 0 : fail ("the audio that came back is not silent");

        if (peak < 0.01f)
            return fail ("no audio came back");

        // Integer division drops a partial stretch. With 96000 samples, 96000 / 24000 = 4
        // impulses, so at least 8000 ringing samples are needed.
        const auto impulses = probe.recorded.size() / AudioProbe::impulseSpacing;

        if ((size_t) ringing < impulses * 2000)
            return fail ("the audio came back without reverb on it");

        return 0;
    }
}

int main (int argc, char** argv)
{
    // Keeps JUCE initialised for the whole of main, before any JUCE object below is made.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);
    // A JUCE StringArray returns an empty string for an index out of range, so running with no
    // arguments falls through to the usage text.
    const auto command = args[0];

    // Each command matches only with its exact argument count, the command word included.
    if (command == "write-settings" && args.size() == 3)
        return writeSettings (juce::File (args[1]), args[2].getFloatValue());

    if (command == "check-settings" && args.size() == 3)
        return checkSettings (juce::File (args[1]), args[2].getFloatValue());

    if (command == "print-tables" && args.size() == 2)
        return printTables (juce::File (args[1]));

    if (command == "wait-window" && args.size() == 3)
        return waitForWindow (args[1].toStdString(), args[2].getDoubleValue());

    if (command == "close-window" && args.size() == 2)
        return closeWindow (args[1].toStdString());

    if (command == "delete-window" && args.size() == 2)
        return deleteWindow (args[1].toStdString());

    if (command == "editor-face" && args.size() == 3)
        return checkEditorFace (args[1].toStdString(), args[2].getIntValue());

    if (command == "wait-jack" && args.size() == 2)
        return waitForJack (args[1].getDoubleValue());

    // The short form uses the standalone app's client and port names.
    if (command == "audio-check" && args.size() == 2)
        return checkAudio (args[1].getDoubleValue(), "Tarrowin", { "in_1", "in_2", "out_1", "out_2" });

    if (command == "audio-check" && args.size() == 7)
        return checkAudio (args[1].getDoubleValue(), args[2], { args[3], args[4], args[5], args[6] });

    if (command == "silence-check" && args.size() == 7)
        return checkAudio (args[1].getDoubleValue(), args[2], { args[3], args[4], args[5], args[6] }, Expect::silence);

    std::fprintf (stderr, "usage: EndToEndProbe write-settings FILE WIDTH | check-settings FILE WIDTH | print-tables FILE |\n"
                          "       wait-window TITLE SECONDS | close-window TITLE | delete-window TITLE |\n"
                          "       editor-face TITLE MINIMUM_CYAN_PIXELS | wait-jack SECONDS |\n"
                          "       audio-check SECONDS [CLIENT IN1 IN2 OUT1 OUT2] |\n"
                          "       silence-check SECONDS CLIENT IN1 IN2 OUT1 OUT2\n");
    // Exit code 2 marks wrong usage, apart from 1 for a failed check and 0 for a pass.
    return 2;
}
