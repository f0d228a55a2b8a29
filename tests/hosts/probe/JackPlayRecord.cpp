/*
 * Plays a multichannel buffer out through JACK ports and records what comes back over the same
 * number of channels. playAndRecord checks that there is one port pair per channel, then builds a
 * PlayRecordClient and opens it, which connects, registers, activates and wires its ports. It then
 * polls until the process callback has stepped through lead-in, signal and tail, and finally
 * copies the recording without its lead-in. The process callback runs on JACK's thread and shares
 * the running, finished and xruns atomics with the caller. The recording buffer is written there
 * and read only once finished has been seen.
 */
#include "JackPlayRecord.h"

#include <jack/jack.h>

#include <atomic>
#include <thread>
#include <vector>

namespace HostProbe
{
namespace
{
class PlayRecordClient
{
public:
    // The recording spans lead-in plus signal plus tail. It is allocated and cleared here, so the
    // callback only writes into it.
    PlayRecordClient (const PlayRecordRequest& requestToUse, int leadInFrames, int tailFrames)
        : request (requestToUse), numChannels (request.signal.getNumChannels()), leadIn (leadInFrames),
          totalFrames (leadInFrames + request.signal.getNumSamples() + tailFrames), recording (numChannels, totalFrames)
    {
        recording.clear();
    }

    // Deactivating first stops the process callback before the client and its ports are closed.
    ~PlayRecordClient()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    juce::String open()
    {
        jack_status_t status {};
        // JackNoStartServer makes this fail instead of launching a server when none is running.
        client = jack_client_open (request.clientName.toRawUTF8(), JackNoStartServer, &status);

        if (client == nullptr)
            return "cannot connect to the JACK server (status " + juce::String ((int) status) + ")";

        // Nothing is resampled, so a rate mismatch is reported rather than recorded at the wrong
        // speed.
        if (jack_get_sample_rate (client) != (jack_nframes_t) request.sampleRate)
            return "JACK runs at " + juce::String ((int) jack_get_sample_rate (client)) + " Hz but the signal is at "
                   + juce::String (request.sampleRate) + " Hz";

        for (int ch = 0; ch < numChannels; ++ch)
        {
            outputs.push_back (jack_port_register (client, ("play_" + juce::String (ch + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsOutput, 0));
            inputs.push_back (jack_port_register (client, ("record_" + juce::String (ch + 1)).toRawUTF8(),
                                                  JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

            // Every early return leaves the open client to the destructor, which closes it.
            if (outputs.back() == nullptr || inputs.back() == nullptr)
                return "cannot register JACK ports";
        }

        jack_set_process_callback (client, processCallback, this);
        jack_set_xrun_callback (client, xrunCallback, this);

        if (jack_activate (client) != 0)
            return "cannot activate the JACK client";

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Output ch goes to playTo[ch] and recordFrom[ch] feeds input ch. Connections are made
            // only after activation.
            if (jack_connect (client, jack_port_name (outputs[(size_t) ch]), request.playTo[ch].toRawUTF8()) != 0)
                return "cannot connect to " + request.playTo[ch];

            if (jack_connect (client, request.recordFrom[ch].toRawUTF8(), jack_port_name (inputs[(size_t) ch])) != 0)
                return "cannot connect from " + request.recordFrom[ch];
        }

        // The clock starts only now, so the whole lead-in reaches the host.
        running.store (true);
        return {};
    }

    // Polls every 10 ms. On timeout the JACK thread keeps calling process until the client is
    // destroyed.
    bool waitUntilDone (double timeoutSeconds) const
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

        while (! finished.load())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    juce::AudioBuffer<float> takeRecording() const
    {
        // Dropping the lead-in makes sample 0 of the result line up in time with sample 0 of the
        // signal as sent, so any host delay shows up as a lag.
        juce::AudioBuffer<float> result (numChannels, totalFrames - leadIn);

        for (int ch = 0; ch < numChannels; ++ch)
            result.copyFrom (ch, 0, recording, ch, leadIn, result.getNumSamples());

        return result;
    }

    int getPeriodFrames() const { return client != nullptr ? (int) jack_get_buffer_size (client) : 0; }
    int getXruns() const { return xruns.load(); }

private:
    static int processCallback (jack_nframes_t numFrames, void* self)
    {
        static_cast<PlayRecordClient*> (self)->process ((int) numFrames);
        return 0;
    }

    static int xrunCallback (void* self)
    {
        ++static_cast<PlayRecordClient*> (self)->xruns;
        return 0;
    }

    void process (int numFrames)
    {
        // Until running is set, start is totalFrames and count is 0, so the outputs are silenced
        // and nothing is recorded. For example, totalFrames 1000, position 990 and a 256-frame
        // period give count 10, and the rest of that period stays silent.
        const auto start = running.load() ? position : totalFrames;
        const auto count = juce::jlimit (0, numFrames, totalFrames - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (outputs[(size_t) ch], (jack_nframes_t) numFrames));
            auto* in = static_cast<const float*> (jack_port_get_buffer (inputs[(size_t) ch], (jack_nframes_t) numFrames));
            std::fill (out, out + numFrames, 0.0f);

            for (int i = 0; i < count; ++i)
            {
                // A negative index falls in the lead-in and an index past the signal falls in the
                // tail, and both play silence.
                const auto signalIndex = start + i - leadIn;

                if (signalIndex >= 0 && signalIndex < request.signal.getNumSamples())
                    out[i] = request.signal.getSample (ch, signalIndex);

                recording.setSample (ch, start + i, in[i]);
            }
        }

        if (! running.load())
            return;

        position += count;

        // Once finished is set, later callbacks get count 0 and only output silence.
        if (position >= totalFrames)
            finished.store (true);
    }

    const PlayRecordRequest& request;
    const int numChannels;
    const int leadIn;
    const int totalFrames;
    juce::AudioBuffer<float> recording;
    int position = 0; // touched by the process thread only
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outputs, inputs;
    // running is set by open on the caller's thread and read by the callback. finished goes the
    // other way.
    std::atomic<bool> running { false }, finished { false };
    std::atomic<int> xruns { 0 };
};
} // namespace

PlayRecordResult playAndRecord (const PlayRecordRequest& request)
{
    PlayRecordResult result;
    const auto numChannels = request.signal.getNumChannels();

    if (numChannels == 0 || request.playTo.size() != numChannels || request.recordFrom.size() != numChannels)
    {
        result.error = "need one port to play to and one to record from for each of the " + juce::String (numChannels)
                       + " channels";
        return result;
    }

    // The lead-in and tail are converted from seconds to whole frames at the request's rate.
    PlayRecordClient client (request, juce::roundToInt (request.leadInSeconds * request.sampleRate),
                             juce::roundToInt (request.tailSeconds * request.sampleRate));

    if (const auto error = client.open(); error.isNotEmpty())
    {
        result.error = error;
        return result;
    }

    // The period is read right after open, while the client is still active.
    result.periodFrames = client.getPeriodFrames();

    if (! client.waitUntilDone (request.timeoutSeconds))
    {
        result.error = "timed out after " + juce::String (request.timeoutSeconds) + " s waiting for JACK";
        return result;
    }

    result.xruns = client.getXruns();
    result.recording = client.takeRecording();
    return result;
}
} // namespace HostProbe
