#include "StateFile.h"

#include "PluginProcessor.h"
#include "SmallFile.h"
#include "StateBlock.h"

namespace Kestrin
{
namespace
{
// Far larger than any state of ours (a few kilobytes), and small enough to read whole.
constexpr size_t maxStateFileSize = 1 << 20;
} // namespace

StateFileReading restoreStateFile (const juce::File& file, KestrinAudioProcessor& processor)
{
    StateFileReading result;
    const auto path = file.getFullPathName();
    auto reading = readSmallFile (file, maxStateFileSize);

    if (reading.tooLarge)
    {
        result.error = path + ": " + reading.problem + " to be a Kestrin state (a few kilobytes)";
        return result;
    }

    if (reading.problem.isNotEmpty())
    {
        result.error = path + ": " + reading.problem;
        return result;
    }

    if (! processor.restoreState (reading.data.getData(), (int) reading.data.getSize()))
    {
        result.error = path + ": not a Kestrin state (expected a block saved by Kestrin)";
        return result;
    }

    // The restore keeps what it can; what it had to change is said, with the value it used.
    if (const auto xml = parseStateBlock (reading.data.getData(), (int) reading.data.getSize()))
    {
        for (const auto& problem : readValues (*xml).problems)
        {
            auto line = path + ": " + problem;

            if (auto* parameter = processor.apvts.getParameter (problem.upToFirstOccurrenceOf (":", false, false)))
                line << "; using " << parameter->getCurrentValueAsText();

            result.warnings.add (line);
        }
    }

    result.data = std::move (reading.data);
    return result;
}
} // namespace Kestrin
