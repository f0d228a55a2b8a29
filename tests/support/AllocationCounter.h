#pragma once

namespace KestrinTest
{
// Counts heap allocations made by the calling thread while it is alive.
// The test binaries replace the global operator new to feed it.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    long getCount() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    long startCount;
    bool wasCounting;
};
} // namespace KestrinTest
