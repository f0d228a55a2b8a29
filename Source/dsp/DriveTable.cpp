/*
 * Builds, once and on first use, each character's entries at numSteps + 1 evenly spaced drives,
 * each made from the shaped drive.
 */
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
    CharacterKernels::forEach (
        [this] (auto tag, SaturationType)
        {
        auto& entries = std::get<CharacterKernels::indexOf<typename decltype (tag)::type>()> (perCharacter);

        for (int i = 0; i <= numSteps; ++i)
            entries.emplace_back (Drive::shape ((float) i / (float) numSteps));
    });
}
} // namespace Kestrin
