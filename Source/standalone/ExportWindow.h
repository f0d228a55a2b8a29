#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrin
{
// The export dialog is modal, except for the main window's close button: quitting is how one
// leaves an export one no longer wants, and the window asks before it cancels it.
class ExportWindow final : public juce::DialogWindow
{
public:
    ExportWindow (std::unique_ptr<juce::Component> content, juce::DocumentWindow& owner);

    void closeButtonPressed() override { setVisible (false); }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        return target != nullptr && target == ownerCloseButton;
    }

private:
    const juce::Component* ownerCloseButton;
};
} // namespace Kestrin
