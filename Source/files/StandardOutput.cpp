/*
 * Records the first failure in writing standard output. print writes and flushes each piece at
 * once, and finish flushes again, reports that first errno on standard error and turns a zero
 * status into 1.
 */
#include "StandardOutput.h"

#include "OutputFiles.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace Kestrin::StandardOutput
{
namespace
{
int firstError = 0;

void check (bool written)
{
    if (! written && firstError == 0)
        firstError = errno != 0 ? errno : EIO;
}
} // namespace

void print (const juce::String& text)
{
    const auto bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    // errno is cleared first so that a failed write that sets no errno is still recorded, as EIO.
    errno = 0;
    check (std::fwrite (bytes, 1, size, stdout) == size && std::fflush (stdout) == 0);
}

int finish (const juce::String& program, int status)
{
    errno = 0;
    check (std::fflush (stdout) == 0 && ! std::ferror (stdout));

    if (firstError == 0)
        return status;

    std::cerr << program << ": standard output: cannot be written: " << describeSystemError (firstError) << "\n";
    return status == 0 ? 1 : status;
}
} // namespace Kestrin::StandardOutput
