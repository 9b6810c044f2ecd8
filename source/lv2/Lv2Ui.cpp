// The editor as an LV2 UI: the same editor as in the other formats, embedded
// in the host's X11 window. It needs the plugin instance itself (instance
// access) and is driven by the host's idle calls, which run the framework's
// message loop on the host's UI thread.

#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Uris.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
    class TarrowinLv2Ui : private juce::Component,
                          private juce::AudioProcessorParameter::Listener
    {
    public:
        TarrowinLv2Ui (TarrowinLv2Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
                       void* parentWindow, const LV2UI_Resize* resize)
            : plugin (pluginIn), write (writeIn), controller (controllerIn),
              editor (plugin.getProcessor().createEditorIfNeeded())
        {
            setOpaque (true);
            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            addToDesktop (0, parentWindow);
            setVisible (true);

            if (resize != nullptr)
                resize->ui_resize (resize->handle, getWidth(), getHeight());

            for (auto* parameter : plugin.getProcessor().getParameters())
                parameter->addListener (this);
        }

        ~TarrowinLv2Ui() override
        {
            for (auto* parameter : plugin.getProcessor().getParameters())
                parameter->removeListener (this);

            plugin.getProcessor().editorBeingDeleted (editor.get());
        }

        LV2UI_Widget widget() { return reinterpret_cast<LV2UI_Widget> (getWindowHandle()); }

        int idle()
        {
            eventLoop.processPendingEvents();
            plugin.publishHostChanges();
            sendChangedParametersToHost();
            return 0;
        }

    private:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // From the editor on this thread, or from a restored state on the host's:
        // either way the host's port must learn the value, which only this thread
        // may tell it.
        void parameterValueChanged (int index, float) override
        {
            if (! plugin.isPublishingHostValues() && index >= 0 && index < TarrowinLv2Plugin::controlCount)
                toHost.fetch_or (TarrowinLv2Plugin::PortSet { 1 } << index);
        }

        void parameterGestureChanged (int, bool) override {}

        void sendChangedParametersToHost()
        {
            const auto changed = toHost.exchange (0);

            for (int i = 0; i < TarrowinLv2Plugin::controlCount; ++i)
            {
                if ((changed & (TarrowinLv2Plugin::PortSet { 1 } << i)) == 0)
                    continue;

                const float value = plugin.plainValue (i);
                write (controller, Lv2PortLayout::firstControl + (uint32_t) i, sizeof (float), 0, &value);
            }
        }

        lv2_message_thread::HostDrivenLoop eventLoop;
        TarrowinLv2Plugin& plugin;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::atomic<TarrowinLv2Plugin::PortSet> toHost { 0 };
    };

    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return *f;

        return nullptr;
    }

    void* featureData (const LV2_Feature* const* features, const char* uri)
    {
        const auto* feature = findFeature (features, uri);
        return feature != nullptr ? feature->data : nullptr;
    }
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Idle_Interface idleInterface {
        [] (LV2UI_Handle ui) { return static_cast<TarrowinLv2Ui*> (ui)->idle(); },
    };

    static const LV2UI_Descriptor descriptor {
        Lv2Uris::ui,
        [] (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            auto* plugin = static_cast<TarrowinLv2Plugin*> (featureData (features, LV2_INSTANCE_ACCESS_URI));
            auto* parent = featureData (features, LV2_UI__parent);

            if (plugin == nullptr || parent == nullptr || pluginUri == nullptr
                || std::strcmp (pluginUri, Lv2Uris::plugin) != 0)
                return nullptr;

            // This thread becomes the framework's message thread before anything of
            // the editor is made.
            const lv2_message_thread::HostDrivenLoop eventLoop;
            auto* ui = new TarrowinLv2Ui (*plugin, write, controller, parent,
                                          static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)));
            *widget = ui->widget();
            return ui;
        },
        [] (LV2UI_Handle ui)
        {
            // Keeps this thread the message thread until the editor is all gone.
            const lv2_message_thread::HostDrivenLoop eventLoop;
            delete static_cast<TarrowinLv2Ui*> (ui);
        },
        // The editor follows the processor, which takes the host's port values at
        // each run; a port event may be a value the host has not yet handed to
        // run() (or a stale one after a restore), so it is not applied here.
        [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        [] (const char* uri) -> const void*
        {
            return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
        },
    };

    return index == 0 ? &descriptor : nullptr;
}
