/*
 * A per-thread stack of waiting hand-overs linked through outer; offer gives the processor to the
 * innermost one, and a processor offered while none waits is dropped.
 */
#include "ProcessorHandOver.h"

namespace Kestrin
{
namespace
{
thread_local ProcessorHandOver* waiting = nullptr;
}

ProcessorHandOver::ProcessorHandOver() noexcept : outer (waiting)
{
    waiting = this;
}

ProcessorHandOver::~ProcessorHandOver()
{
    waiting = outer;
}

void ProcessorHandOver::offer (KestrinAudioProcessor& processor) noexcept
{
    if (waiting != nullptr)
        waiting->received = &processor;
}
} // namespace Kestrin
