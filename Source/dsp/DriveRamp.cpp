#include "DriveRamp.h"

#include "FloatLanes.h"

#include <type_traits>

namespace Kestrin
{
namespace
{
// From values at the input samples (the one before the stretch first) to values at every
// top-rate sample: on the straight line between the input samples around it, the later one
// itself at its own place.
template <int Factor>
[[gnu::always_inline]] inline void spreadRow (const float* __restrict in, float* __restrict out, int numInputs) noexcept
{
    for (int i = 0; i < numInputs; ++i)
    {
        for (int k = 1; k < Factor; ++k)
            out[i * Factor + k - 1] = Curves::lerp (in[i], in[i + 1], (float) k / (float) Factor);

        out[i * Factor + Factor - 1] = in[i + 1];
    }
}

// The drive at every top-rate sample, on the straight line between its values at the input
// samples around it, and the curves' share of the result there.
template <int Factor>
[[gnu::always_inline]] inline void spreadDrive (const float* __restrict in, float* __restrict drive, float* __restrict effect,
                                                int numInputs) noexcept
{
    for (int i = 0; i < numInputs; ++i)
    {
        const float step = (in[i + 1] - in[i]) / (float) Factor;

        for (int k = 1; k < Factor; ++k)
            drive[i * Factor + k - 1] = in[i] + (float) k * step;

        drive[i * Factor + Factor - 1] = in[i + 1];
    }

    for (int s = 0; s < numInputs * Factor; ++s)
        effect[s] = Drive::effect (drive[s]);
}

// Runs `run` with the rate ratio (2, 4 or 8) as a std::integral_constant, so that the loops
// over it unroll.
template <typename Run>
[[gnu::always_inline]] inline void withFactor (int factor, Run&& run) noexcept
{
    switch (factor)
    {
        case 2: run (std::integral_constant<int, 2> {}); break;
        case 4: run (std::integral_constant<int, 4> {}); break;
        default: run (std::integral_constant<int, 8> {}); break;
    }
}

KESTRIN_VECTOR_CLONES void spreadDrives (const float* in, float* drive, float* effect, int numInputs, int factor) noexcept
{
    withFactor (factor, [&] (auto f) { spreadDrive<decltype (f)::value> (in, drive, effect, numInputs); });
}

KESTRIN_VECTOR_CLONES void spreadRows (float* const* in, float* const* out, int numRows, int numInputs, int factor) noexcept
{
    withFactor (factor,
                [&] (auto f)
                {
        for (int r = 0; r < numRows; ++r)
            spreadRow<decltype (f)::value> (in[r], out[r], numInputs);
    });
}

// Each input sample's entry from the table, its first varying constants into one array each,
// in the entry's own order; how many that is. (Plain loads: as gathers, vectorised, these are
// slower.)
template <typename Entry, std::size_t... I>
[[gnu::always_inline]] inline int lookUp (const Entry* entries, const DriveTable::Point* points, int count, float* const* k,
                                          std::index_sequence<I...>) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto curve = Curves::between (entries[points[i].index], entries[points[i].index + 1], points[i].fraction);
        const auto constants = Entry::varyingOf (curve);
        ((k[I][i] = std::get<I> (constants)), ...);
    }

    return (int) sizeof...(I);
}
} // namespace

void DriveRamp::prepare (int factorToUse)
{
    jassert (factorToUse == 2 || factorToUse == 4 || factorToUse == 8 || factorToUse == 16 || factorToUse == 32);
    factor = factorToUse;
    const int maxTopRate = factor * maxInputs;
    table = &DriveTable::get(); // built here, never on the audio thread

    inputScratch.setSize (maxConstants, maxInputs + 1, false, false, true);
    topRateScratch.setSize (numSlots * maxConstants + 2, maxTopRate, false, false, true);
    inputScratch.clear();
    topRateScratch.clear();

    for (int r = 0; r < maxConstants; ++r)
    {
        atInputs[r] = inputScratch.getWritePointer (r);

        for (int slot = 0; slot < numSlots; ++slot)
            rows[slot][r] = rowsToWrite[slot][r] = topRateScratch.getWritePointer (slot * maxConstants + r);
    }

    drive = topRateScratch.getWritePointer (numSlots * maxConstants);
    effect = topRateScratch.getWritePointer (numSlots * maxConstants + 1);
    numInputs = numTopRate = 0;
}

void DriveRamp::setDrives (float before, const float* values, int numInputsToUse) noexcept
{
    jassert (numInputsToUse > 0 && numInputsToUse <= maxInputs);
    numInputs = numInputsToUse;
    numTopRate = factor * numInputs;
    inputDrives[0] = before;
    std::copy (values, values + numInputs, inputDrives + 1);

    for (int i = 0; i <= numInputs; ++i)
        points[i] = DriveTable::locate (inputDrives[i]);

    spreadDrives (inputDrives, drive, effect, numInputs, factor);
}

void DriveRamp::setCurve (int slot, SaturationType type, bool averages) noexcept
{
    CharacterKernels::withKernel (type,
                                  [&] (auto tag)
                                  {
        using Kernel = typename decltype (tag)::type;
        const auto* entries = table->entries<Kernel>();

        // In the order the kernel's ramp reads them: the first that many of the entry's.
        const int numConstants = averages ? lookUp (entries, points, numInputs + 1, atInputs,
                                                    std::make_index_sequence<(size_t) Kernel::rampConstants (true)> {})
                                          : lookUp (entries, points, numInputs + 1, atInputs,
                                                    std::make_index_sequence<(size_t) Kernel::rampConstants (false)> {});

        spreadRows (atInputs, rowsToWrite[slot], numConstants, numInputs, factor);
    });
}
} // namespace Kestrin
