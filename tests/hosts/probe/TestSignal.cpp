/*
 * Builds a repeatable two-channel test buffer. The left channel is an exponential sine sweep with
 * a little noise. The right is a three-tone chord whose level pulses twice a second, with noise
 * bursts. Both channels are faded in and out.
 */
#include "TestSignal.h"

#include <cmath>

namespace HostProbe
{
juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double sweepStartHz = 30.0;
    constexpr double sweepEndHz = 15000.0;
    constexpr double fadeSeconds = 0.02;

    // At least one sample is made, even for a tiny or zero duration.
    const auto numSamples = juce::jmax (1, juce::roundToInt (sampleRate * seconds));
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (20240601);
    // With this rate, 30 Hz × exp(sweepRate × t) reaches 15 kHz at t = seconds; the loop
    // integrates that frequency into the phase sample by sample.
    const auto sweepRate = std::log (sweepEndHz / sweepStartHz) / seconds;
    double sweepPhase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        // There is a 20 ms linear ramp at each end; at t = 5 ms, for example, the gain is 0.25.
        const auto fade = juce::jmin (1.0, t / fadeSeconds, (seconds - t) / fadeSeconds);

        sweepPhase += twoPi * sweepStartHz * std::exp (sweepRate * t) / sampleRate;
        const auto left = 0.5 * std::sin (sweepPhase) + 0.05 * (2.0 * random.nextDouble() - 1.0);

        const auto pulse = 0.55 + 0.45 * std::sin (twoPi * 2.0 * t);
        const auto chord = 0.3 * std::sin (twoPi * 110.0 * t) + 0.2 * std::sin (twoPi * 440.0 * t)
                           + 0.15 * std::sin (twoPi * 1320.0 * t);
        // The bursts fill the first 50 ms of every half second.
        const auto burst = std::fmod (t, 0.5) < 0.05 ? 0.4 * (2.0 * random.nextDouble() - 1.0) : 0.0;
        const auto right = pulse * chord + burst;

        signal.setSample (0, i, (float) (fade * left));
        signal.setSample (1, i, (float) (fade * right));
    }

    return signal;
}
} // namespace HostProbe
