#pragma once

#include <array>
#include <cstddef>

// What a choice is called: by hosts and the command line, and on the panel's buttons. A choice's
// names are listed in an array sized by its count, so an entry left out is empty, which
// `everyChoiceNamed` refuses while compiling.
struct ChoiceName
{
    const char* name;      // as hosts and the command line show it
    const char* panelName; // the panel's button caption
};

template <std::size_t count>
constexpr bool everyChoiceNamed (const std::array<ChoiceName, count>& names)
{
    for (const auto& entry : names)
        if (entry.name == nullptr || entry.panelName == nullptr)
            return false;

    return true;
}

// The host's names alone, in order, for a parameter's list of choices.
template <std::size_t count>
constexpr std::array<const char*, count> hostNamesOf (const std::array<ChoiceName, count>& names)
{
    std::array<const char*, count> hostNames {};

    for (std::size_t i = 0; i < count; ++i)
        hostNames[i] = names[i].name;

    return hostNames;
}
