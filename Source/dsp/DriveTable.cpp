#include "DriveTable.h"

namespace Kestrin
{
const DriveTable& DriveTable::get()
{
    static const DriveTable table;
    return table;
}

DriveTable::DriveTable()
{
    for (int i = 0; i <= numSteps; ++i)
    {
        const float shaped = Drive::shape ((float) i / (float) numSteps);
        tapes.emplace_back (shaped);
        tubes.emplace_back (shaped);
        transistors.emplace_back (shaped);
        diodes.emplace_back (shaped);
        diodeCorners.push_back (diodes.back().corner());
    }
}
} // namespace Kestrin
