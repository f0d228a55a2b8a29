// The bundle library's UI entry point: our editor, embedded in the host's window (ui:parent),
// driven by the host's idle calls (ui:idleInterface), sized through ui:resize. It shares nothing
// with the plug-in instance: it edits a processor of its own whose parameters mirror the
// host's control ports. A knob writes its port; a port event from the host (automation, its
// generic controls, a preset) moves the knob. The meters follow the plug-in's level ports.
#include "PortLayout.h"
#include "gui/EditorFactory.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"

#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>
#include <string>

namespace juce
{
// The framework's Linux event loop: dispatches one pending X event or message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace Kestrin::Lv2
{
namespace
{
// The framework's message loop run by the host's UI thread, in its idle calls: no thread of
// ours, so that the editor's messages and the host's UI calls happen on one thread.
struct HostDrivenMessages
{
    HostDrivenMessages() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    void dispatchPending()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    juce::ScopedJuceInitialiser_GUI initialiser;
};

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

class EditorUi : private juce::Component,
                 private juce::ComponentListener,
                 private juce::AudioProcessorValueTreeState::Listener
{
public:
    EditorUi (LV2UI_Write_Function writeFunction, LV2UI_Controller hostController, void* parentWindow,
              const LV2UI_Resize* hostResize)
        : write (writeFunction), controller (hostController), resize (hostResize)
    {
        for (const auto& spec : Parameters::table)
            model.apvts.addParameterListener (spec.id, this);

        installPanel();
        editor.reset (model.createEditorIfNeeded());

        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        addToDesktop (0, parentWindow);
        setVisible (true);
        editor->addComponentListener (this);
        tellHostTheSize();
    }

    ~EditorUi() override
    {
        for (const auto& spec : Parameters::table)
            model.apvts.removeParameterListener (spec.id, this);

        editor->removeComponentListener (this);
        model.editorBeingDeleted (editor.get());
        editor.reset();
    }

    LV2UI_Widget widget() { return (LV2UI_Widget) getWindowHandle(); }

    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    {
        if (format != 0 || size != sizeof (float) || buffer == nullptr)
            return;

        const auto value = *static_cast<const float*> (buffer);

        if (! std::isfinite (value))
            return;

        if (Ports::isParameter (port))
        {
            auto* parameter = model.apvts.getParameter (Parameters::table[Ports::tableIndexOf (port)].id);
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        else if (port >= Ports::firstMeter && port < Ports::firstMeter + Ports::numMeters)
        {
            std::atomic<float>* levels[] { &model.engine.inputLevelLeft, &model.engine.inputLevelRight,
                                           &model.engine.outputLevelLeft, &model.engine.outputLevelRight };
            levels[port - Ports::firstMeter]->store (value);
        }
    }

    // The host asks for another size.
    int hostResized (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
        setSize (width, height);
        return 0;
    }

    int idle()
    {
        messages->dispatchPending();
        return 0;
    }

private:
    void parameterChanged (const juce::String& id, float value) override
    {
        // The host's own values come back from it; our knobs' values go to it.
        if (applyingHostValue)
            return;

        const auto index = Parameters::indexOf (id.toStdString());

        if (index >= 0)
            write (controller, Ports::parameter ((std::size_t) index), sizeof (float), 0, &value);
    }

    void resized() override
    {
        if (applyingHostSize)
            editor->setBounds (getLocalBounds());
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! applyingHostSize)
            tellHostTheSize();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void tellHostTheSize()
    {
        setSize (editor->getWidth(), editor->getHeight());

        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());
    }

    juce::SharedResourcePointer<HostDrivenMessages> messages;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    KestrinAudioProcessor model;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool applyingHostValue = false;
    bool applyingHostSize = false;
};

EditorUi& ui (LV2UI_Handle handle)
{
    return *static_cast<EditorUi*> (handle);
}

std::string uiUri()
{
    return std::string (Product::lv2Uri) + ":UI";
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // The host's window to embed in: an X window ID, passed as the pointer itself.
    auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));

    if (parent == nullptr || write == nullptr || std::strcmp (pluginUri, Product::lv2Uri) != 0)
        return nullptr;

    // The framework's singletons are made on this, the host's UI thread.
    juce::SharedResourcePointer<HostDrivenMessages> messages;
    auto* editorUi = new EditorUi (write, controller, parent,
                                   static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)));
    *widget = editorUi->widget();
    return editorUi;
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle) { return ui (handle).idle(); } };
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
                                       { return ui (handle).hostResized (width, height); } };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;

    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;

    return nullptr;
}
} // namespace
} // namespace Kestrin::Lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace Kestrin::Lv2;
    static const std::string uri = uiUri();

    static const LV2UI_Descriptor descriptor { uri.c_str(), instantiate,
                                               [] (LV2UI_Handle handle)
                                               {
        // Kept alive past the editor, so that the framework is shut down after it.
        juce::SharedResourcePointer<HostDrivenMessages> messages;
        delete &ui (handle);
                                              },
                                               [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
                                                   const void* buffer) { ui (handle).portEvent (port, size, format, buffer); },
                                               extensionData };

    return index == 0 ? &descriptor : nullptr;
}
