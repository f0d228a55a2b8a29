#pragma once

class KestrinAudioProcessor;

namespace Kestrin
{
// Hands the processor that a plug-in wrapper creates to the code that called the wrapper on
// the same thread: the LV2 entry point needs it to report values, and the framework's
// wrapper keeps it to itself.
class ProcessorHandOver
{
public:
    ProcessorHandOver() noexcept;
    ~ProcessorHandOver();

    KestrinAudioProcessor* processor() const noexcept { return received; }

    // Called for every processor made for a host; kept only while a hand-over waits for it.
    static void offer (KestrinAudioProcessor&) noexcept;

private:
    KestrinAudioProcessor* received = nullptr;
    ProcessorHandOver* outer = nullptr;

    ProcessorHandOver (const ProcessorHandOver&) = delete;
    ProcessorHandOver& operator= (const ProcessorHandOver&) = delete;
};
} // namespace Kestrin
