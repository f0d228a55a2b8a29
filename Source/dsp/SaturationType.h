#pragma once

// The four characters, in the order of the "satType" choices.
enum class SaturationType
{
    Tape = 0,
    Tube = 1,
    Transistor = 2,
    Diode = 3
};
