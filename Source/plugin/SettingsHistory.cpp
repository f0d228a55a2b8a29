#include "SettingsHistory.h"

namespace Kestrin
{
// One recorded step: the parameters it changed, before and after. Others are left alone, so
// undo never takes back automation the host played meanwhile.
class SettingsChange : public juce::UndoableAction
{
public:
    SettingsChange (SettingsHistory& ownerToUse, const ParameterValues& beforeChange, const ParameterValues& afterChange)
        : owner (ownerToUse), before (beforeChange), after (afterChange)
    {
    }

    bool perform() override { return apply (after); }
    bool undo() override { return apply (before); }
    int getSizeInUnits() override { return 1; }

private:
    bool apply (const ParameterValues& values)
    {
        const juce::ScopedValueSetter<bool> applying (owner.applying, true);
        auto target = captureValues (owner.parameters);

        for (size_t i = 0; i < target.size(); ++i)
            if (before[i] != after[i])
                target[i] = values[i];

        applyValues (owner.parameters, target);
        return true;
    }

    SettingsHistory& owner;
    ParameterValues before, after;
};

SettingsHistory::SettingsHistory (juce::AudioProcessorValueTreeState& parametersToWatch)
    : parameters (parametersToWatch),
      // Every step has the same size of one unit, so the limit is a number of steps.
      undoManager (minimumSteps, minimumSteps)
{
    for (const auto& spec : Parameters::table)
        if (auto* parameter = parameters.getParameter (spec.id))
            parameter->addListener (this);
}

SettingsHistory::~SettingsHistory()
{
    for (const auto& spec : Parameters::table)
        if (auto* parameter = parameters.getParameter (spec.id))
            parameter->removeListener (this);
}

// What undo and redo set goes through gestures too, and is not a new step.
bool SettingsHistory::undo()
{
    const juce::ScopedValueSetter<bool> replaying (applying, true);
    return undoManager.undo();
}

bool SettingsHistory::redo()
{
    const juce::ScopedValueSetter<bool> replaying (applying, true);
    return undoManager.redo();
}

void SettingsHistory::perform (std::unique_ptr<juce::UndoableAction> action)
{
    const juce::ScopedValueSetter<bool> performing (applying, true);

    if (! isRecordingThread() || openCount > 0)
    {
        action->perform();
        return;
    }

    undoManager.beginNewTransaction();
    undoManager.perform (action.release());
}
bool SettingsHistory::canUndo() const
{
    return undoManager.canUndo();
}
bool SettingsHistory::canRedo() const
{
    return undoManager.canRedo();
}
void SettingsHistory::clear()
{
    undoManager.clearUndoHistory();
}

void SettingsHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (applying)
        return;

    if (gestureIsStarting)
        open();
    else
        close();
}

bool SettingsHistory::isRecordingThread()
{
    // What the user does arrives on the message thread. A host may load a program from another
    // (an LV2 state restore); that is the host's change to record, and the history is not
    // made for two threads.
    return juce::MessageManager::existsAndIsCurrentThread();
}

void SettingsHistory::open()
{
    if (! isRecordingThread())
        return;

    if (openCount++ == 0)
        before = captureValues (parameters);
}

void SettingsHistory::close()
{
    if (! isRecordingThread() || openCount == 0 || --openCount > 0)
        return;

    const auto after = captureValues (parameters);

    if (after == before)
        return;

    undoManager.beginNewTransaction();
    // Already applied: perform() sets nothing that differs.
    undoManager.perform (new SettingsChange (*this, before, after));
}

SettingsHistory::Step::Step (SettingsHistory& owner) : history (owner)
{
    history.open();
}
SettingsHistory::Step::~Step()
{
    history.close();
}
} // namespace Kestrin
