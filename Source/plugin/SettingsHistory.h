#pragma once

#include "ParameterValues.h"

namespace Kestrin
{
// Undo and redo of what the user does in the editor. A step is everything between the start
// of the first gesture and the end of the last (a knob drag, a click) or everything inside one
// Step (a preset load, an A/B switch). Host automation sets parameters without gestures,
// so it is never recorded; nor is anything done off the message thread.
class SettingsHistory : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int minimumSteps = 100;

    explicit SettingsHistory (juce::AudioProcessorValueTreeState& parametersToWatch);
    ~SettingsHistory() override;

    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    void clear();

    // Does an action that is more than new parameter values (an A/B switch) as one step, which
    // undo and redo take back and do again as a whole; the values it sets are not a step of
    // their own. Off the message thread the action is only done.
    void perform (std::unique_ptr<juce::UndoableAction> action);

    // Makes everything changed during its life one step.
    class Step
    {
    public:
        explicit Step (SettingsHistory& owner);
        ~Step();

    private:
        SettingsHistory& history;
        JUCE_DECLARE_NON_COPYABLE (Step)
    };

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool gestureIsStarting) override;

    void open();
    void close();
    static bool isRecordingThread();

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager undoManager;
    ParameterValues before {};
    int openCount = 0;
    bool applying = false; // undo and redo set parameters through gestures too

    friend class SettingsChange;
};
} // namespace Kestrin
