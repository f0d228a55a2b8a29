#include "PresetBar.h"

#include "plugin/FactoryPresets.h"

namespace Kestrin
{
namespace
{
enum MenuCommand
{
    save = 1,
    saveAsNew,
    renameCommand,
    deleteCommand,
    firstPreset = 100
};
} // namespace

PresetBar::PresetBar (KestrinAudioProcessor& processorToControl, UserPresets userPresetsToUse)
    : processor (processorToControl), userPresets (std::move (userPresetsToUse))
{
    setName ("PRESETS");
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };

    for (auto* button : { &previousButton, &nameButton, &nextButton })
    {
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    // The name reads as the panel's display, brighter than the buttons' captions.
    nameButton.setColour (juce::TextButton::textColourOffId, Colors::textBright);
    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    refresh();
}

PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (26));
    nextButton.setBounds (area.removeFromRight (26));
    nameButton.setBounds (area.reduced (3, 0));
}

void PresetBar::refresh()
{
    auto name = processor.getPresetName();

    if (name.isEmpty())
        name = "No preset";
    else if (processor.isPresetModified())
        name << " *";

    if (name != nameButton.getButtonText())
        nameButton.setButtonText (name);
}

std::vector<Preset> PresetBar::allPresets() const
{
    std::vector<Preset> presets;

    for (const auto& entry : factoryPresets())
        presets.push_back (entry.preset);

    for (auto& preset : userPresets.list().presets)
        presets.push_back (std::move (preset));

    return presets;
}

void PresetBar::step (int offset)
{
    const auto presets = allPresets();

    if (presets.empty())
        return;

    const auto current = processor.getPresetName();
    int index = -1;

    for (int i = 0; i < (int) presets.size(); ++i)
        if (presets[(size_t) i].name == current)
            index = i;

    // From no preset, "next" is the first one and "previous" the last.
    const auto count = (int) presets.size();
    const auto target = index < 0 ? (offset > 0 ? 0 : count - 1) : ((index + offset) % count + count) % count;
    load (presets[(size_t) target]);
}

void PresetBar::load (const Preset& preset)
{
    processor.loadPreset (preset);
    refresh();

    if (onSettingsChanged != nullptr)
        onSettingsChanged();
}

juce::PopupMenu PresetBar::buildMenu()
{
    juce::PopupMenu menu;
    const auto presets = allPresets();
    const auto current = processor.getPresetName();
    juce::String category;
    juce::PopupMenu sub;

    const auto flush = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, sub);

        sub = {};
    };

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& preset = presets[(size_t) i];

        if (preset.category != category)
        {
            flush();
            category = preset.category;
        }

        sub.addItem (firstPreset + i, preset.name, true, preset.name == current);
    }

    flush();

    const auto listing = userPresets.list();

    if (listing.presets.empty())
        menu.addItem (-1, "User: none saved yet", false);

    if (! listing.skipped.isEmpty())
    {
        juce::PopupMenu skipped;

        for (const auto& line : listing.skipped)
            skipped.addItem (-1, line, false);

        menu.addSubMenu ("Skipped files", skipped);
    }

    menu.addSeparator();
    menu.addItem (save, "Save", currentIsUserPreset());
    menu.addItem (saveAsNew, "Save As...");
    menu.addItem (renameCommand, "Rename...", currentIsUserPreset());
    menu.addItem (deleteCommand, "Delete", currentIsUserPreset());
    return menu;
}

bool PresetBar::currentIsUserPreset() const
{
    const auto name = processor.getPresetName();
    return findFactoryPreset (name) == nullptr && userPresets.find (name).has_value();
}

void PresetBar::showMenu()
{
    const auto presets = allPresets();
    juce::Component::SafePointer<PresetBar> safeThis (this);

    auto menu = buildMenu();
    menu.setLookAndFeel (&getLookAndFeel()); // the panel's palette and font, not the framework's
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                               [safeThis, presets] (int result)
                               {
                                   if (safeThis == nullptr || result == 0)
                                       return;

                                   auto& bar = *safeThis;

                                   if (result >= firstPreset && result - firstPreset < (int) presets.size())
                                   {
                                       bar.load (presets[(size_t) (result - firstPreset)]);
                                   }
                                   else if (result == save)
                                       bar.saveAs (bar.processor.getPresetName(), true);
                                   else if (result == saveAsNew)
                                       bar.askForName ("Save the settings as a user preset",
                                                       bar.currentIsUserPreset() ? bar.processor.getPresetName() : juce::String(),
                                                       [safeThis] (juce::String name)
                                                       {
                                                           if (safeThis == nullptr)
                                                               return;

                                                           if (! safeThis->userPresets.find (name).has_value())
                                                               safeThis->saveAs (name, false);
                                                           else
                                                               safeThis->confirm ("Replace the user preset \"" + name + "\"?", "Replace",
                                                                                  [safeThis, name]
                                                                                  {
                                                                                      if (safeThis != nullptr)
                                                                                          safeThis->saveAs (name, true);
                                                                                  });
                                                       });
                                   else if (result == renameCommand)
                                       bar.askForName ("Rename the user preset", bar.processor.getPresetName(),
                                                       [safeThis] (juce::String name)
                                                       {
                                                           if (safeThis != nullptr)
                                                               safeThis->renameCurrent (name);
                                                       });
                                   else if (result == deleteCommand)
                                       bar.confirm ("Delete the user preset \"" + bar.processor.getPresetName() + "\"?", "Delete",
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
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, use] (int result)
                                                                       {
                                                                           if (safeThis == nullptr || safeThis->dialog == nullptr)
                                                                               return;

                                                                           const auto name = safeThis->dialog->getTextEditorContents ("name").trim();
                                                                           safeThis->dialog.reset();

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
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Preset", question, action, "Cancel", this,
                                        juce::ModalCallbackFunction::create ([onYes] (int result)
                                                                             {
                                                                                 if (result != 0)
                                                                                     onYes();
                                                                             }));
}

juce::String PresetBar::saveAs (const juce::String& name, bool replace)
{
    Preset preset { name.trim(), userCategory, {}, captureValues (processor.apvts) };
    auto problem = userPresets.save (preset, replace);

    if (problem.isEmpty())
    {
        // The settings now are the preset: the name shows without the mark. Not an undo step.
        processor.loadPreset (preset);
        refresh();
    }

    report (problem);
    return problem;
}

juce::String PresetBar::renameCurrent (const juce::String& newName)
{
    const auto oldName = processor.getPresetName();
    auto problem = userPresets.rename (oldName, newName.trim());

    if (problem.isEmpty())
    {
        // The settings stay as they are, modified or not; only the name changes.
        processor.presetRenamed (newName.trim());
        refresh();
    }

    report (problem);
    return problem;
}

juce::String PresetBar::deleteCurrent()
{
    auto problem = userPresets.remove (processor.getPresetName());
    refresh();
    report (problem);
    return problem;
}

void PresetBar::report (const juce::String& problem)
{
    if (problem.isNotEmpty() && isShowing())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset", problem, "OK", this);
}

//==============================================================================
SlotSwitch::SlotSwitch (KestrinAudioProcessor& processorToControl) : processor (processorToControl)
{
    setName ("A/B");
    slotA.onClick = [this] { select (0); };
    slotB.onClick = [this] { select (1); };
    copyButton.onClick = [this] { processor.copyActiveSlotToOther(); };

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

void SlotSwitch::select (int slot)
{
    processor.selectSlot (slot);
    refresh();

    if (onSettingsChanged != nullptr)
        onSettingsChanged();
}

void SlotSwitch::resized()
{
    auto area = getLocalBounds();
    slotA.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (4);
    slotB.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (6);
    copyButton.setBounds (area);
}

void SlotSwitch::refresh()
{
    const auto active = processor.getActiveSlot();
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
