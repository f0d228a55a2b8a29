// The instance a plug-in format's wrapper plays: its slicing, how it holds values and its state.
#include "plugin/HeadlessInstance.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Kestrin::HeadlessInstance;
namespace ID = Kestrin::Parameters::ID;

namespace
{
// The sample rate of every instance here except the restored one in the state test, which is built
// at 44100 Hz so the round trip is checked across rates.
constexpr double fs = 48000.0;

// Turns a parameter ID into its position in the parameter table, the index that setParameter and
// getParameter take; the ID must be one the table has.
std::size_t indexOf (const char* id)
{
    return (std::size_t) Kestrin::Parameters::indexOf (id);
}

// Moves drive, character, quality and warmth off their defaults, in plain units such as drive 70
// and warmth 40. The play test therefore runs through the saturation, and the state test saves
// values that differ from a fresh instance's.
void setWorkingPoint (HeadlessInstance& instance)
{
    instance.setParameter (indexOf (ID::drive), 70.0f);
    instance.setParameter (indexOf (ID::saturationType), 1.0f);
    instance.setParameter (indexOf (ID::quality), 1.0f);
    instance.setParameter (indexOf (ID::warmth), 40.0f);
}

// Gaussian noise with standard deviation 0.25 from a fixed seed. Each call with one seed gives the
// same samples, and the two channels (seeds 1 and 2) differ from each other.
std::vector<float> noise (int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss (0.0f, 0.25f);
    std::vector<float> samples ((std::size_t) numSamples);

    for (auto& s : samples)
        s = gauss (rng);

    return samples;
}

// Plays a second of stereo noise in host blocks whose lengths cycle through `blocks`; with
// `inPlace` the host hands the same buffers as inputs and outputs, crossed.
std::vector<float> play (const std::vector<int>& blocks, bool inPlace, long* allocations = nullptr)
{
    // Each call builds its own instance, so no filter state carries from one run to the next and
    // the runs can be compared sample for sample.
    HeadlessInstance instance (fs);
    setWorkingPoint (instance);
    instance.activate();
    const int total = (int) fs;
    auto left = noise (total, 1), right = noise (total, 2);
    std::vector<float> outLeft ((std::size_t) total), outRight ((std::size_t) total);
    // The counter starts after setup, so it counts only allocations made while processing; the
    // test expects zero.
    KestrinTest::ScopedAllocationCounter counter;

    for (int start = 0, b = 0; start < total; ++b)
    {
        // Block lengths cycle through `blocks` and the last block is cut to what remains. With {
        // 513, 2, 1024 }, 31 full cycles cover 47709 of the 48000 samples, and the next 513 is cut
        // to 291.
        const int length = std::min (blocks[(std::size_t) b % blocks.size()], total - start);
        const float* in[] { left.data() + start, right.data() + start };

        if (inPlace)
        {
            // Outputs are swapped onto the inputs: the left output lands in the right input's
            // buffer and the right output in the left's. The result is right only if the instance
            // reads both inputs of a block before writing either output.
            float* crossed[] { right.data() + start, left.data() + start };
            instance.process (in, crossed, length, false);
        }
        else
        {
            float* out[] { outLeft.data() + start, outRight.data() + start };
            instance.process (in, out, length, false);
        }

        start += length;
    }

    // Read before the counter goes out of scope at return.
    if (allocations != nullptr)
        *allocations = counter.getCount();

    if (inPlace)
        return left; // the right output, written over the left input

    // Only the right channel is returned and compared.
    return outRight;
}
} // namespace

TEST (HeadlessInstance, PlaysTheSameSamplesAtEveryHostBlockLengthAndInPlace)
{
    // Starts at -1 so that a count that was never written fails the check against zero.
    long allocations = -1;
    // The reference: 512-sample blocks, with separate output buffers.
    const auto reference = play ({ 512 }, false, &allocations);
    EXPECT_EQ (allocations, 0);

    // Blocks of odd lengths, two samples, and more than 512 samples must all give the reference
    // bit for bit.
    for (const auto& blocks : std::vector<std::vector<int>> { { 37, 300 }, { 4096 }, { 513, 2, 1024 } })
        EXPECT_EQ (play (blocks, false), reference) << "blocks of " << blocks.front();

    // One sample at a time takes a filter's short path, which rounds differently (one step of
    // the last bit at most, measured 1.2e-7 at the loudest).
    const auto bySample = play ({ 1 }, false);
    // Asserted first, so the loop below cannot index past the shorter vector.
    ASSERT_EQ (bySample.size(), reference.size());

    // The tolerance of 2.4e-7 is twice the measured worst of 1.2e-7.
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_NEAR (bySample[i], reference[i], 2.4e-7f) << "sample " << i;

    // Crossed in-place buffers in 700-sample blocks must also give the reference exactly.
    EXPECT_EQ (play ({ 700 }, true), reference);
}

TEST (HeadlessInstance, HoldsEachValueAsTheProcessorDoes)
{
    HeadlessInstance instance (fs);
    // A full processor serves as the reference for how each value is held.
    KestrinAudioProcessor processor;

    for (std::size_t i = 0; i < Kestrin::Parameters::table.size(); ++i)
    {
        // Every table ID must exist in the processor's parameter tree; otherwise the assertion
        // stops the test.
        auto* parameter = processor.apvts.getParameter (Kestrin::Parameters::table[i].id);
        ASSERT_NE (parameter, nullptr);
        const auto range = parameter->getNormalisableRange();

        // Far below, just below the start, 37% of the way in, above the end, and far above. For a
        // range of 0 to 100 these are -1e9, -1, 37, 105 and 1e9.
        for (const float value :
             { -1.0e9f, range.start - 1.0f, range.start + 0.37f * (range.end - range.start), range.end + 5.0f, 1.0e9f })
        {
            instance.setParameter (i, value);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            // The processor's plain value after the trip through 0..1, clamped and snapped to its
            // range, is what the instance must report exactly.
            EXPECT_EQ (instance.getParameter (i), parameter->convertFrom0to1 (parameter->getValue()))
                << Kestrin::Parameters::table[i].id << " set to " << value;
        }
    }
}

TEST (HeadlessInstance, StateRoundTripsAndAForeignOneChangesNothing)
{
    HeadlessInstance saved (fs);
    setWorkingPoint (saved);
    juce::MemoryBlock block;
    // The state comes from an instance that has the working point set, so a restore that silently
    // kept the defaults would fail the comparison.
    saved.saveState (block);

    // A different rate: the state must restore regardless of the rate the instance was built at.
    HeadlessInstance restored (44100.0);
    ASSERT_TRUE (restored.restoreState (block.getData(), block.getSize()));

    for (std::size_t i = 0; i < Kestrin::Parameters::table.size(); ++i)
        EXPECT_EQ (restored.getParameter (i), saved.getParameter (i)) << Kestrin::Parameters::table[i].id;

    // Well-formed XML with a root tag of another kind; sizeof includes the string's terminating
    // null.
    const char foreign[] = "<?xml version=\"1.0\"?><SomeoneElse drive=\"99\"/>";

    // Two inputs that must be refused: the foreign XML, and the first half of a real saved state.
    for (const auto& bytes :
         { juce::MemoryBlock (foreign, sizeof (foreign)), juce::MemoryBlock (block.getData(), block.getSize() / 2) })
    {
        HeadlessInstance untouched (fs);
        // A refused state returns false, and every value must stay at a fresh instance's default.
        EXPECT_FALSE (untouched.restoreState (bytes.getData(), bytes.getSize()));

        for (std::size_t i = 0; i < Kestrin::Parameters::table.size(); ++i)
            EXPECT_EQ (untouched.getParameter (i), HeadlessInstance (fs).getParameter (i));
    }
}
