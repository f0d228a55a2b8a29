/*
 * Plans a discrete Fourier transform for one length and runs it forwards or backwards. The
 * constructor splits the length into factors and tabulates the nth roots of unity in both
 * directions. run then makes one pass per factor, reading one scratch buffer, writing the other
 * and swapping them, so the result ends in natural order without a reordering step.
 */
#include "Fourier.h"

#include <algorithm>
#include <stdexcept>

namespace Kestrin
{
namespace
{
// The plain product, without the standard's recovery of infinite parts, which costs a call.
inline std::complex<double> times (std::complex<double> a, std::complex<double> b)
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}
} // namespace

Fourier::Fourier (int length) : size (length)
{
    if (length < 1)
        throw std::invalid_argument ("a transform needs a length of at least 1");

    // Fours are taken first, then the smallest divisor among 2, 3, 5, 7 and so on; once p squared
    // exceeds what is left, the rest is prime and taken whole. Length 12 gives {4, 3} and length
    // 14 gives {2, 7}; length 1 gives no factors, and run then only copies.
    for (int rest = length; rest > 1;)
    {
        int p = rest % 4 == 0 ? 4 : 2;

        while (rest % p != 0)
            p = p == 2 ? 3 : (p * p > rest ? rest : p + 2);

        factors.push_back (p);
        rest /= p;
    }

    constexpr double twoPi = 6.283185307179586476925;
    roots.resize ((size_t) length);

    backwardRoots.resize ((size_t) length);

    for (int j = 0; j < length; ++j)
    {
        // One table of n roots serves every pass, since each index used in run (i k n/m, or (r k
        // mod p) n/p) stays below n.
        roots[(size_t) j] = std::polar (1.0, -twoPi * j / length);
        backwardRoots[(size_t) j] = std::conj (roots[(size_t) j]);
    }

    work.resize ((size_t) length);
    other.resize ((size_t) length);
}

void Fourier::run (const std::complex<double>* in, std::complex<double>* out, bool backwards) const
{
    using Complex = std::complex<double>;
    const int n = size;
    const Complex* root = backwards ? backwardRoots.data() : roots.data();
    // Copying the input first lets in and out be the same array.
    std::copy (in, in + n, work.begin());
    Complex* x = work.data();
    Complex* y = other.data();
    std::vector<Complex> column, twiddles;

    // Pass by pass: m is the length still to transform, s the stride between its interleaved
    // sequences (the product of the factors done). Each pass splits every sequence into p
    // of length l, transforms across them, and twiddles.
    int s = 1, m = n;

    for (const int p : factors)
    {
        // For n = 12 the first pass has p = 4, l = 3, twiddleStep 1 and rootStep 3; the second has
        // p = 3, l = 1, twiddleStep 4 and rootStep 4, with s = 4.
        const int l = m / p, twiddleStep = n / m, rootStep = n / p;
        column.resize ((size_t) p);
        twiddles.resize ((size_t) p);

        for (int i = 0; i < l; ++i)
        {
            for (int k = 0; k < p; ++k)
                twiddles[(size_t) k] = root[i * k * twiddleStep];

            for (int q = 0; q < s; ++q)
            {
                const Complex* from = x + q + s * i;
                Complex* to = y + q + s * p * i;

                if (p == 2)
                {
                    const Complex a = from[0], b = from[s * l];
                    to[0] = a + b;
                    to[s] = times (a - b, twiddles[1]);
                }
                else if (p == 4)
                {
                    const Complex a = from[0], b = from[s * l], c = from[2 * s * l], d = from[3 * s * l];
                    const Complex sum = a + c, difference = a - c, outer = b + d;
                    // -i (b - d) forwards, +i (b - d) backwards
                    const Complex turned = backwards ? Complex (-(b - d).imag(), (b - d).real())
                                                     : Complex ((b - d).imag(), -(b - d).real());
                    to[0] = sum + outer;
                    to[s] = times (difference + turned, twiddles[1]);
                    to[2 * s] = times (sum - outer, twiddles[2]);
                    to[3 * s] = times (difference - turned, twiddles[3]);
                }
                else
                {
                    // Any factor other than 2 or 4 is prime and takes a direct p-by-p sum; r k is
                    // formed in long long so it cannot overflow int for a large prime.
                    for (int r = 0; r < p; ++r)
                        column[(size_t) r] = from[r * s * l];

                    for (int k = 0; k < p; ++k)
                    {
                        Complex sum;

                        for (int r = 0; r < p; ++r)
                            sum += times (column[(size_t) r], root[(int) ((long long) r * k % p) * rootStep]);

                        to[k * s] = times (sum, twiddles[(size_t) k]);
                    }
                }
            }
        }

        // After the swap x holds this pass's output, so once the passes end x holds the finished
        // spectrum.
        std::swap (x, y);
        s *= p;
        m = l;
    }

    std::copy (x, x + n, out);
}
} // namespace Kestrin
