#pragma once

#include "ChoiceName.h"
#include "characters/DiodeKernel.h"
#include "characters/TapeKernel.h"
#include "characters/TransistorKernel.h"
#include "characters/TubeKernel.h"

#include <tuple>
#include <type_traits>
#include <utility>

// The characters, in the order of the "satType" choices. Each is one kernel, in
// Source/dsp/characters; this list is the only place that names them all. Everything that
// shows, runs or loops over them (the parameter's choices, the panel's buttons, the drive
// table, the saturation's dispatch, plots, help, tests and benchmarks) is sized and driven by
// it, so a new character is its kernel, its enumerator and its entry below (and its Auto
// Gain row, which `make auto-gain` measures).
enum class SaturationType
{
    Tape = 0,
    Tube = 1,
    Transistor = 2,
    Diode = 3
};

namespace Kestrin
{
template <typename Kernel>
struct KernelTag
{
    using type = Kernel;
};

template <typename... Kernels>
struct KernelList
{
    static constexpr int size = (int) sizeof...(Kernels);

    // One of each, for a path that can play every character.
    using Instances = std::tuple<Kernels...>;

    // Calls `run (kernel)` with the instance of the character `type`.
    template <typename Run>
    static void visit (Instances& kernels, SaturationType type, Run&& run)
    {
        visitAt (kernels, (int) type, run, std::index_sequence_for<Kernels...> {});
    }

    // Calls `run (KernelTag<Kernel>, SaturationType)` for each character, in order.
    template <typename Run>
    static constexpr void forEach (Run&& run)
    {
        forEachAt (run, std::index_sequence_for<Kernels...> {});
    }

    // Calls `run (KernelTag<Kernel>)` for the character `type`.
    template <typename Run>
    static void withKernel (SaturationType type, Run&& run)
    {
        forEach (
            [&] (auto tag, SaturationType t)
            {
            if (t == type)
                run (tag);
        });
    }

    // A kernel's place in the list: its character's SaturationType.
    template <typename Kernel>
    static constexpr int indexOf() noexcept
    {
        int i = 0, found = -1;
        ((std::is_same_v<Kernel, Kernels> ? (void) (found = i++) : (void) i++), ...);
        return found;
    }

    static constexpr std::array<ChoiceName, sizeof...(Kernels)> names { { Kernels::name... } };

private:
    template <typename Tuple, typename Run, std::size_t... I>
    static void visitAt (Tuple& kernels, int index, Run& run, std::index_sequence<I...>)
    {
        (void) ((index == (int) I ? (run (std::get<I> (kernels)), true) : false) || ...);
    }

    template <typename Run, std::size_t... I>
    static constexpr void forEachAt (Run& run, std::index_sequence<I...>)
    {
        (run (KernelTag<Kernels> {}, static_cast<SaturationType> (I)), ...);
    }
};

using CharacterKernels = KernelList<TapeKernel, TubeKernel, TransistorKernel, DiodeKernel>;
} // namespace Kestrin

inline constexpr int numSaturationTypes = Kestrin::CharacterKernels::size;
static_assert ((int) SaturationType::Diode == numSaturationTypes - 1, "an enumerator for every kernel in the list");

inline constexpr std::array<ChoiceName, numSaturationTypes> saturationTypeNames = Kestrin::CharacterKernels::names;

static_assert (everyChoiceNamed (saturationTypeNames), "every character has a name and a caption");

inline constexpr std::array<SaturationType, numSaturationTypes> allSaturationTypes()
{
    std::array<SaturationType, numSaturationTypes> types {};

    for (int i = 0; i < numSaturationTypes; ++i)
        types[(std::size_t) i] = static_cast<SaturationType> (i);

    return types;
}

inline constexpr const char* nameOf (SaturationType type)
{
    return saturationTypeNames[(std::size_t) type].name;
}
