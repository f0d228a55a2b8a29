/*
 * Builds a fixed-size dialog, sized to its owned content before being centred on the owner; it
 * remembers the owner's close button, the one component its modal state lets through.
 */
#include "ExportWindow.h"

#include "gui/KestrinTheme.h"

namespace Kestrin
{
ExportWindow::ExportWindow (std::unique_ptr<juce::Component> content, juce::DocumentWindow& owner)
    : juce::DialogWindow ("Export", Colors::panelDark, true, true,
                          juce::Component::getApproximateScaleFactorForComponent (&owner)),
      ownerCloseButton (owner.getCloseButton())
{
    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);
    centreAroundComponent (&owner, getWidth(), getHeight());
    setResizable (false, false);
}
} // namespace Kestrin
