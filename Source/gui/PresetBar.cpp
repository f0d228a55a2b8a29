/*
 * Builds the header's two preset widgets on the preset manager: the preset bar steps through
 * presets, shows the current name and opens a menu, and the A/B switch selects and copies settings
 * slots. Neither widget keeps preset state of its own. Clicks and menu choices call the manager,
 * and refresh() re-reads it to update the shown text. The menu and its dialogs are asynchronous,
 * so each callback holds a SafePointer and does nothing once the bar is gone. Save, rename and
 * delete return the manager's problem text, which is shown in a warning box while the bar is on
 * screen.
 */
#include "PresetBar.h"


namespace Kestrin
{
namespace
{
// Result IDs for the menu. Presets start at 100, so the preset at listing index i returns
// firstPreset + i without meeting the four commands, and 0 stays free for a dismissed menu.
enum MenuCommand
{
    save = 1,
    saveAsNew,
    renameCommand,
    deleteCommand,
    firstPreset = 100
};
} // namespace

PresetBar::PresetBar (PresetManager& presetsToShow) : presets (presetsToShow)
{
    setName ("PRESETS");
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };

    // All three buttons act as plain push buttons, so a click never leaves one toggled.
    for (auto* button : { &previousButton, &nameButton, &nextButton })
    {
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    // The name reads as the panel's display, brighter than the buttons' captions.
    nameButton.setColour (juce::TextButton::textColourOffId, Colors::textBright);
    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    // The name box shows the manager's current name from the start, instead of the "PRESET"
    // caption.
    refresh();
}

PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    auto area = getLocalBounds();
    // A 26-pixel arrow button sits at each end, and the name takes the rest, inset 3 pixels on
    // each side.
    previousButton.setBounds (area.removeFromLeft (26));
    nextButton.setBounds (area.removeFromRight (26));
    nameButton.setBounds (area.reduced (3, 0));
}

void PresetBar::refresh()
{
    auto name = presets.getCurrentName();

    // An empty name shows "No preset". A modified preset gains a mark, so "Warm" shows as "Warm
    // *".
    if (name.isEmpty())
        name = "No preset";
    else if (presets.isModified())
        name << " *";

    if (name != nameButton.getButtonText())
        nameButton.setButtonText (name);
}

void PresetBar::step (int offset)
{
    // The manager does the stepping. The name box changes only when refresh() is next called.
    presets.step (offset);
}

// Presets of one category must be adjacent in the listing: flushing happens whenever the category
// changes, so a category that reappears later gets a second submenu of the same name. The current
// preset is ticked by exact name.
juce::PopupMenu PresetBar::buildMenu (const PresetLibrary::Listing& listing)
{
    juce::PopupMenu menu;
    const auto current = presets.getCurrentName();
    juce::String category;
    juce::PopupMenu sub;

    // Adds the gathered submenu under its category and starts an empty one. The first change of
    // category flushes an empty submenu with an empty category, and that adds nothing.
    const auto flush = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, sub);

        sub = {};
    };

    // With categories A, A, B, IDs 100 and 101 go into submenu A, which is flushed when B is met;
    // 102 goes into B, flushed after the loop.
    for (int i = 0; i < (int) listing.presets.size(); ++i)
    {
        const auto& preset = listing.presets[(size_t) i];

        if (preset.category != category)
        {
            flush();
            category = preset.category;
        }

        sub.addItem (firstPreset + i, preset.name, true, preset.name == current);
    }

    flush();

    // When the listing holds only the factory presets, a disabled line says that no user presets
    // exist.
    if ((int) listing.presets.size() == listing.numFactoryPresets)
        menu.addItem (-1, "User: none saved yet", false);

    // Each file the library skipped appears as a disabled line under "Skipped files".
    if (! listing.skipped.isEmpty())
    {
        juce::PopupMenu skipped;

        for (const auto& line : listing.skipped)
            skipped.addItem (-1, line, false);

        menu.addSubMenu ("Skipped files", skipped);
    }

    // Save, Rename and Delete act on the current preset and are enabled only when it is a user
    // preset. Save As is always enabled.
    const auto isUserPreset = listing.isUserPreset (current);
    menu.addSeparator();
    menu.addItem (save, "Save", isUserPreset);
    menu.addItem (saveAsNew, "Save As...");
    menu.addItem (renameCommand, "Rename...", isUserPreset);
    menu.addItem (deleteCommand, "Delete", isUserPreset);
    return menu;
}

void PresetBar::showMenu()
{
    // The listing is shared with the callback, so the chosen ID indexes the same list the menu was
    // built from, even if the folder changes while the menu is open.
    const auto listing = std::make_shared<PresetLibrary::Listing> (presets.getLibrary().list());
    juce::Component::SafePointer<PresetBar> safeThis (this);

    auto menu = buildMenu (*listing);
    menu.setLookAndFeel (&getLookAndFeel()); // the panel's palette and font, not the framework's
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                        [safeThis, listing] (int result)
                        {
        // 0 means the menu was dismissed. The bar may also have been deleted while the menu was
        // open.
        if (safeThis == nullptr || result == 0)
            return;

        auto& bar = *safeThis;

        // The name is read when the choice is made. Save As offers it as the starting text only
        // when it is a user preset, and an empty field otherwise.
        const auto current = bar.presets.getCurrentName();

        // The bounds check stops an unexpected ID from indexing past the listing.
        if (result >= firstPreset && result - firstPreset < (int) listing->presets.size())
            bar.presets.load (listing->presets[(size_t) (result - firstPreset)]);
        else if (result == save)
            bar.saveAs (current, true);
        else if (result == saveAsNew)
            bar.askForName ("Save the settings as a user preset", listing->isUserPreset (current) ? current : juce::String(),
                            [safeThis] (juce::String name)
                            {
                if (safeThis == nullptr)
                    return;

                // A name no user preset has is saved without replacing. An existing name is
                // replaced only after the user confirms.
                if (! safeThis->presets.getLibrary().user().find (name).has_value())
                    safeThis->saveAs (name, false);
                else
                    safeThis->confirm ("Replace the user preset \"" + name + "\"?", "Replace",
                                       [safeThis, name]
                                       {
                        // The confirmation is asynchronous too, so the bar is checked again before
                        // saving.
                        if (safeThis != nullptr)
                            safeThis->saveAs (name, true);
                    });
            });
        else if (result == renameCommand)
            bar.askForName ("Rename the user preset", current,
                            [safeThis] (juce::String name)
                            {
                if (safeThis != nullptr)
                    safeThis->renameCurrent (name);
            });
        else if (result == deleteCommand)
            bar.confirm ("Delete the user preset \"" + current + "\"?", "Delete",
                         [safeThis]
                         {
                if (safeThis != nullptr)
                    safeThis->deleteCurrent();
            });
    });
}

void PresetBar::askForName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> use)
{
    dialog = std::make_unique<juce::AlertWindow> (title, "Name:", juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&getLookAndFeel());
    dialog->addTextEditor ("name", initial);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->centreAroundComponent (getTopLevelComponent(), dialog->getWidth(), dialog->getHeight());
    juce::Component::SafePointer<PresetBar> safeThis (this);
    // The window is not deleted when dismissed (last argument false), because dialog owns it and
    // the callback resets it.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, use] (int result)
                                 {
        if (safeThis == nullptr || safeThis->dialog == nullptr)
            return;

        // The text is read before reset() destroys the window that holds it. Trimming turns " Warm
        // " into "Warm".
        const auto name = safeThis->dialog->getTextEditorContents ("name").trim();
        safeThis->dialog.reset();

        // Only OK (1, also Return) passes the name on. Cancel or Escape gives 0 and drops it.
        if (result == 1)
            use (name);
                             }),
                             false);

    // Ready to type over.
    if (auto* field = dialog->getTextEditor ("name"))
    {
        field->grabKeyboardFocus();
        field->selectAll();
    }
}

void PresetBar::confirm (const juce::String& question, const juce::String& action, std::function<void()> onYes)
{
    // The OK button carries the action's label, such as "Delete". It returns nonzero, while Cancel
    // returns 0.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Preset", question, action, "Cancel", this,
                                        juce::ModalCallbackFunction::create (
                                            [onYes] (int result)
                                            {
        if (result != 0)
            onYes();
                                        }));
}

juce::String PresetBar::saveAs (const juce::String& name, bool replace)
{
    auto problem = presets.saveCurrentAs (name, replace);
    report (problem);
    return problem;
}

juce::String PresetBar::renameCurrent (const juce::String& newName)
{
    auto problem = presets.renameCurrent (newName);
    report (problem);
    return problem;
}

juce::String PresetBar::deleteCurrent()
{
    auto problem = presets.deleteCurrent();
    report (problem);
    return problem;
}

void PresetBar::report (const juce::String& problem)
{
    // An empty string means success. A problem is shown only while the bar is on screen, but the
    // caller gets the text either way.
    if (problem.isNotEmpty() && isShowing())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset", problem, "OK", this);
}

//==============================================================================
SlotSwitch::SlotSwitch (PresetManager& presetsToControl) : presets (presetsToControl)
{
    setName ("A/B");
    // Slots are numbered 0 for A and 1 for B.
    slotA.onClick = [this] { presets.selectSlot (0); };
    slotB.onClick = [this] { presets.selectSlot (1); };
    copyButton.onClick = [this] { presets.copyActiveSlotToOther(); };

    for (auto* button : { &slotA, &slotB, &copyButton })
    {
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    slotA.setTooltip ("Settings slot A");
    slotB.setTooltip ("Settings slot B");
    refresh();
}

SlotSwitch::~SlotSwitch() = default;

void SlotSwitch::resized()
{
    auto area = getLocalBounds();
    // The row is laid out as A (36 wide), a 4-pixel gap, B (36 wide), a 6-pixel gap, and the copy
    // button taking the rest.
    slotA.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (4);
    slotB.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (6);
    copyButton.setBounds (area);
}

void SlotSwitch::refresh()
{
    // With slot 1 active, B is lit and the copy button reads "COPY B TO A". Any value other than 0
    // lights neither of A's states and gives that same B-to-A label.
    const auto active = presets.getActiveSlot();
    slotA.setActive (active == 0);
    slotB.setActive (active == 1);
    const auto copyText = active == 0 ? "COPY A TO B" : "COPY B TO A";

    if (copyButton.getButtonText() != copyText)
    {
        copyButton.setButtonText (copyText);
        copyButton.setName (copyText);
    }
}
} // namespace Kestrin
