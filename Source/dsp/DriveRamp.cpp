#include "DriveRamp.h"

#include "FloatLanes.h"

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

KESTRIN_VECTOR_CLONES void spreadDrives (const float* in, float* drive, float* effect, int numInputs, int factor) noexcept
{
    switch (factor)
    {
        case 2:
            spreadDrive<2> (in, drive, effect, numInputs);
            break;

        case 4:
            spreadDrive<4> (in, drive, effect, numInputs);
            break;

        default:
            spreadDrive<8> (in, drive, effect, numInputs);
            break;
    }
}

KESTRIN_VECTOR_CLONES void spreadRows (float* const* in, float* const* out, int numRows, int numInputs, int factor) noexcept
{
    for (int r = 0; r < numRows; ++r)
    {
        switch (factor)
        {
            case 2:
                spreadRow<2> (in[r], out[r], numInputs);
                break;

            case 4:
                spreadRow<4> (in[r], out[r], numInputs);
                break;

            default:
                spreadRow<8> (in[r], out[r], numInputs);
                break;
        }
    }
}

// Each input sample's curve from the table, its constants into one array each. (Plain loads:
// as gathers, vectorised, these are slower.)
template <typename Curve, typename Store>
[[gnu::always_inline]] inline void lookUp (const Curve* entries, const DriveTable::Point* points, int count, Store&& store) noexcept
{
    for (int i = 0; i < count; ++i)
        store (Curve::between (entries[points[i].index], entries[points[i].index + 1], points[i].fraction), i);
}

int lookUpConstants (const DriveTable& table, SaturationType type, bool corners, const DriveTable::Point* points, int count,
                     float* const* k) noexcept
{

    // Each curve's constants in the order DriveRamp::Constants reads them.
    switch (type)
    {
        case SaturationType::Tape:
            lookUp (table.tapeEntries(), points, count, [k] (const Curves::Tape& c, int i)
            {
                k[0][i] = c.gain;
                k[1][i] = c.lagCoefficient;
                k[2][i] = c.smoothCoefficient;
                k[3][i] = c.scale;
            });
            return 4;

        case SaturationType::Tube:
            lookUp (table.tubeEntries(), points, count, [k] (const Curves::Tube& c, int i)
            {
                k[0][i] = c.drive;
                k[1][i] = c.gain;
                k[2][i] = c.positiveSlope;
                k[3][i] = c.negativeSlope;
                k[4][i] = c.scale;
            });
            return 5;

        case SaturationType::Transistor:
            lookUp (table.transistorEntries(), points, count, [k] (const Curves::Transistor& c, int i)
            {
                k[0][i] = c.gain;
                k[1][i] = c.power;
                k[2][i] = c.cubic;
                k[3][i] = c.scale;
            });
            return 4;

        case SaturationType::Diode:
            lookUp (table.diodeEntries(), points, count, [k] (const Curves::Diode& c, int i)
            {
                k[0][i] = c.gain;
                k[1][i] = c.threshold;
                k[2][i] = c.lowGain;
                k[3][i] = c.knee;
                k[4][i] = c.highGain;
                k[5][i] = c.scale;
            });

            if (! corners)
                return 6;

            lookUp (table.diodeCornerEntries(), points, count, [k] (const Curves::Corner& c, int i)
            {
                k[6][i] = c.threshold;
                k[7][i] = c.cubic;
                k[8][i] = c.jump;
                k[9][i] = c.slope;
                k[10][i] = c.curvature;
            });
            return 11;

        default:
            return 0;
    }
}
} // namespace

void DriveRamp::prepare (int factorToUse)
{
    jassert (factorToUse == 2 || factorToUse == 4 || factorToUse == 8);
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
            rows[slot][r] = topRateScratch.getWritePointer (slot * maxConstants + r);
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

void DriveRamp::setCurve (int slot, SaturationType type, bool corners) noexcept
{
    const int numConstants = lookUpConstants (*table, type, corners, points, numInputs + 1, atInputs);
    spreadRows (atInputs, rows[slot], numConstants, numInputs, factor);
}
} // namespace Kestrin
