#include "KestrinEngine.h"

#include "SampleGuards.h"

void KestrinEngine::process (juce::AudioBuffer<float>& buffer, bool bypass)
{
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numBufferChannels < 1 || numSamples < 1)
        return;

    const int numChannels = juce::jmin (numBufferChannels, 2);
    juce::ScopedNoDenormals noDenormals;

    // Bad samples from the host never reach a filter, the oversampler or the meters.
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (numChannels - 1) };
    float inputPeaks[2] {};
    guardInput (channels, numChannels, numSamples, inputPeaks);

    inputLevelLeft.store (inputPeaks[0]);
    inputLevelRight.store (inputPeaks[1]);

    setBypass (bypass);

    // A render starts with its own quality, from rest like a start, with nothing to fade from.
    if (renderingSwitched)
    {
        renderingSwitched = false;
        jumpToQuality();
    }

    if (const int pad = getLatencySamples() - mixer.getLatency (mixer.getRequestedQuality()); pad != latencyPad.getLength())
        latencyPad.setLength (pad);

    // Hosts may send more than they promised; slices of the prepared size need no new memory.
    float outputPeaks[2] {};

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = juce::jmin (maxBlockSize, numSamples - start);
        float* slice[2] = { channels[0] + start, channels[1] + start };
        processSlice (slice, numChannels, length);

        for (int ch = 0; ch < numChannels; ++ch)
            latencyPad.process (slice[ch], length, ch);

        guardOutput (slice, numChannels, length, outputPeaks);
    }

    outputLevelLeft.store (outputPeaks[0]);
    outputLevelRight.store (outputPeaks[1]);
}

void KestrinEngine::processSlice (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (ch), channels[ch], numSamples);

    // A mono block passes its one channel as both, so that two-channel stages read real samples.
    const int right = numChannels - 1;
    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (right) };
    float* sub[2] = { subBuffer.getWritePointer (0), subBuffer.getWritePointer (1) };
    float* toSaturate[2] = { saturationBuffer.getWritePointer (0), saturationBuffer.getWritePointer (1) };

    float* outgoing[2] = { outgoingBuffer.getWritePointer (0), outgoingBuffer.getWritePointer (1) };

    saturation.advanceCrossfade (numSamples);
    saturation.advanceDrive (numSamples);
    warmth.advance (numSamples);
    const auto& warmthValues = warmth.getValues();

    // A new quality's saturation starts from rest, as its dry side does.
    if (mixer.beginQualityChange())
        saturation.restart (mixer.getQuality());

    // Fully bypassed, the curves and the oversamplers rest.
    const bool saturating = mixer.needsSaturatedSignal();
    const bool changingQuality = mixer.isChangingQuality();

    bandSplit.process (dry, sub, toSaturate, numChannels, numSamples);

    // Starting again, they begin from rest and are played the last 20 ms of what they would
    // have been given, unheard: they then resume as if they had run all along, where the state
    // left from before the bypass would sound as a tick.
    if (saturating && ! wasSaturating)
    {
        for (auto q : { mixer.getQuality(), mixer.getOutgoingQuality() })
        {
            if (q == mixer.getQuality() || changingQuality)
            {
                saturation.restart (q);
                saturationInput.replay ([&] (const float* const* past, int length)
                                        { saturation.prime (past, numChannels, length, q, warmthValues); });
            }
        }
    }

    wasSaturating = saturating;

    // A curve that comes back catches up with the signal before it is heard.
    if (saturating)
        for (auto q : { mixer.getQuality(), mixer.getOutgoingQuality() })
            if (q == mixer.getQuality() || changingQuality)
                saturation.catchUp (q, saturationInput, numChannels, warmthValues);

    saturationInput.push (toSaturate, numChannels, numSamples);

    if (changingQuality)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (outgoing[ch], toSaturate[ch], numSamples);

    // The dry share and the sub band first: the deeper qualities' dry sides go up and down
    // beside their saturation.
    const auto wetGain = autoGain.process (numSamples, saturation.getDriveValues(), warmthValues, saturation.getCharacter());
    const float* subBand[2] = { sub[0], sub[right] };
    mixer.beginBlock (channels, dry, subBand, wetGain, numChannels, numSamples);

    if (saturating)
    {
        saturation.process (toSaturate, numChannels, numSamples, mixer.getQuality(), warmthValues,
                            mixer.takeDrySide (mixer.getQuality()));

        if (changingQuality)
            saturation.process (outgoing, numChannels, numSamples, mixer.getOutgoingQuality(), warmthValues,
                                mixer.takeDrySide (mixer.getOutgoingQuality()));
    }

    const float* saturated[2] = { toSaturate[0], toSaturate[right] };
    const float* outgoingSaturated[2] = { outgoing[0], outgoing[right] };
    mixer.finishBlock (channels, saturated, outgoingSaturated, numChannels, numSamples);
}

KESTRIN_VECTOR_CLONES void KestrinEngine::guardInput (float* const* in, int numChannels, int numSamples,
                                                      float (&peaks)[2]) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        peaks[ch] = Kestrin::SampleGuards::silenceNonFinite (in[ch], numSamples);
}

KESTRIN_VECTOR_CLONES void KestrinEngine::guardOutput (float* const* out, int numChannels, int numSamples,
                                                       float (&peaks)[2]) noexcept
{
    float slicePeaks[2] {};
    bool healthy = true;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        slicePeaks[ch] = Kestrin::SampleGuards::healthyPeak (out[ch], numSamples);
        healthy &= slicePeaks[ch] >= 0.0f;
    }

    if (! healthy)
    {
        // Something (a huge input, say) has driven the state to infinity or NaN: start again
        // from silence instead of passing it on, so the next block is clean.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (out[ch], numSamples);

        samplesMuted += numSamples;
        reset();
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        peaks[ch] = std::max (peaks[ch], slicePeaks[ch]);
}

//==============================================================================
void KestrinEngine::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    samplesMuted = 0;

    bandSplit.prepare (sampleRate);
    warmth.prepare (sampleRate, maxBlockSize);
    saturation.prepare (sampleRate, maxBlockSize);
    autoGain.prepare (sampleRate, maxBlockSize);
    mixer.prepare (sampleRate, maxBlockSize);

    for (auto* work : { &dryBuffer, &subBuffer, &saturationBuffer, &outgoingBuffer })
    {
        work->setSize (2, maxBlockSize, false, false, true);
        work->clear();
    }

    saturationInput.prepare ((int) std::ceil (resumeSeconds * sampleRate));
}

void KestrinEngine::jumpToTargets() noexcept
{
    bandSplit.jumpToTarget();
    warmth.jumpToTarget();
    saturation.jumpToTargets();
    autoGain.jumpToTarget();
    mixer.jumpToTargets();
    jumpToQuality();
}

void KestrinEngine::setRendering (bool offline) noexcept
{
    if (offline == rendering)
        return;

    rendering = offline;
    renderingSwitched = true;
    mixer.setQuality (playingQuality());
}

void KestrinEngine::jumpToQuality() noexcept
{
    renderingSwitched = false;

    if (mixer.getQuality() != mixer.getRequestedQuality())
        saturation.restart (mixer.getRequestedQuality());

    mixer.jumpToQuality();
}

void KestrinEngine::reset()
{
    saturationInput.clear();
    bandSplit.reset();
    saturation.reset();
    mixer.reset();
    latencyPad.reset();
}
