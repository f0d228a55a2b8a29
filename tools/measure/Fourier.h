#pragma once

#include <complex>
#include <vector>

namespace Kestrin
{
// The discrete Fourier transform of one length, planned once for many runs: the length split
// into factors (fours first), each a pass of the self-sorting (Stockham) algorithm, so that any
// length runs in O(n log n) when its factors are small, and in O(n p) for a prime factor p.
class Fourier
{
public:
    explicit Fourier (int length);

    int length() const noexcept { return size; }

    // out[k] = sum of in[j] e^(-2 pi i j k / n); in and out may be the same array.
    void forward (const std::complex<double>* in, std::complex<double>* out) const { run (in, out, false); }
    // out[j] = sum of in[k] e^(+2 pi i j k / n), without the 1 / n.
    void backward (const std::complex<double>* in, std::complex<double>* out) const { run (in, out, true); }

private:
    void run (const std::complex<double>* in, std::complex<double>* out, bool backwards) const;

    int size;
    std::vector<int> factors;
    std::vector<std::complex<double>> roots, backwardRoots; // e^(-2 pi i j / n), e^(+2 pi i j / n)
    mutable std::vector<std::complex<double>> work, other;
};
} // namespace Kestrin
