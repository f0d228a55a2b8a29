/*
 * Decodes a FLAC file whole through libFLAC, or scans the pages of an Ogg file through libogg, and
 * sorts the result into a file cut short, a file damaged with audio after the fault, or neither.
 * For FLAC, three static callbacks share one FlacDecoding record through the decoder's client data
 * pointer. The write callback moves the end of the decoded audio forward until the first error.
 * The error callback freezes that point and names the fault, and any frame decoded after it marks
 * the damage as having audio behind it. For Ogg, only page checksums and the end-of-stream flag
 * are read; the sample counts come from the caller's decoder.
 */
#include "CompressedAudioCheck.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>

namespace Kestrin
{
namespace
{
juce::String secondsText (juce::int64 samples, double sampleRate)
{
    // A rate of zero or less prints "0.000 s" rather than dividing by it; the rate stays 0 when no
    // STREAMINFO block arrived.
    return juce::String (sampleRate > 0.0 ? (double) samples / sampleRate : 0.0, 3) + " s";
}

// What libFLAC saw while decoding.
struct FlacDecoding
{
    juce::int64 decodedEnd = 0; // one past the last sample of the last frame that decoded
    juce::int64 totalSamples = 0;
    double sampleRate = 0.0;
    // Where the first error struck, as the decodedEnd of that moment; -1 until an error comes.
    juce::int64 firstFaultAt = -1;
    juce::String firstFault;
    // True once a frame decodes after the first fault, which tells a hole in the middle from a
    // stream that simply stops.
    bool decodedAfterFault = false;

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                                                 void* data)
    {
        auto& self = *static_cast<FlacDecoding*> (data);
        const auto& header = frame->header;
        // Fixed-blocksize streams number frames rather than samples. For example, frame 10 with
        // 4096-sample blocks starts at 40960, so decodedEnd becomes 45056.
        const auto first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) header.number.sample_number
                               : (juce::int64) header.number.frame_number * (juce::int64) header.blocksize;

        // After a fault decodedEnd stays put, so readableSamples counts only the audio before the
        // first fault.
        if (self.firstFaultAt >= 0)
            self.decodedAfterFault = true;
        else
            self.decodedEnd = first + (juce::int64) header.blocksize;

        // Decoding always continues, so the decoder reaches the end of the stream and a good frame
        // after the damage can be seen.
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        auto& self = *static_cast<FlacDecoding*> (data);

        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            // A total_samples of 0 means the stream does not say; checkFlacFile turns that into
            // -1.
            self.totalSamples = (juce::int64) block->data.stream_info.total_samples;
            self.sampleRate = (double) block->data.stream_info.sample_rate;
        }
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        auto& self = *static_cast<FlacDecoding*> (data);

        // Only the first error is kept; a later one would move firstFaultAt past the real damage.
        if (self.firstFaultAt >= 0)
            return;

        self.firstFaultAt = self.decodedEnd;

        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            self.firstFault = "a frame fails its checksum";
        else if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
            self.firstFault = "the frames lose their sync";
        else if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)
            self.firstFault = "a frame header is broken";
        else
            self.firstFault = "the stream does not decode";
    }
};
} // namespace

CompressedAudioCheck checkFlacFile (const juce::File& file)
{
    CompressedAudioCheck check;
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
    {
        check.damage = "cannot be checked (out of memory)";
        return check;
    }

    FlacDecoding decoding;
    // MD5 checking is turned on before init, where libFLAC accepts it.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    const auto status = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), &FlacDecoding::write,
                                                        &FlacDecoding::metadata, &FlacDecoding::error, &decoding);

    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_delete (decoder);
        check.damage = "cannot be opened for checking";
        return check;
    }

    // The return value is not needed: each fault arrives through the error callback.
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    // The signature of the decoded audio is compared here, when the whole stream was decoded.
    const bool signatureMatches = FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    check.readableSamples = decoding.decodedEnd;
    check.declaredSamples = decoding.totalSamples > 0 ? decoding.totalSamples : -1;
    const auto rate = decoding.sampleRate;

    // The order decides the verdict. A fault with frames after it is damage. A fault or early stop
    // with nothing after it is cutShort when the header declares more: for example, 100000
    // declared and 60000 decoded. A stream that decoded to its declared end but fails its MD5 is
    // damage.
    if (decoding.firstFaultAt >= 0 && decoding.decodedAfterFault)
        check.damage = decoding.firstFault + " at " + secondsText (decoding.firstFaultAt, rate)
                       + ", and what follows would be silent or out of place";
    else if (check.declaredSamples > 0 && check.readableSamples < check.declaredSamples)
        check.cutShort = true;
    else if (! signatureMatches)
        check.damage = "its audio does not match the MD5 signature it carries";

    return check;
}

CompressedAudioCheck checkOggFile (const juce::File& file, double sampleRate, juce::int64 readableSamples)
{
    CompressedAudioCheck check;
    // This count comes from the caller's decoder and is passed through unchanged.
    check.readableSamples = readableSamples;

    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        check.damage = "cannot be opened for checking";
        return check;
    }

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    ogg_page page;
    // A gap is set once bytes are skipped after at least one good page; gapBeforeLastPage keeps
    // whether the latest good page came after such a gap.
    bool lastPageEnds = false, sawPage = false, gapBeforeLastPage = false, gap = false;
    juce::int64 granuleBeforeGap = 0, lastGranule = 0;

    for (;;)
    {
        constexpr long chunk = 65536;
        auto* buffer = ogg_sync_buffer (&sync, chunk);
        const auto count = buffer != nullptr ? in.read (buffer, (int) chunk) : 0;

        if (count <= 0)
            break;

        ogg_sync_wrote (&sync, count);

        // 1: a whole page whose checksum holds; -1: bytes skipped (a damaged page, or garbage).
        for (int result; (result = ogg_sync_pageout (&sync, &page)) != 0;)
        {
            if (result < 0)
            {
                // A gap stays set once set, so this keeps the granule of the last good page before
                // the first gap.
                if (! gap)
                    granuleBeforeGap = lastGranule;

                // Bytes skipped before any good page are leading garbage, not a gap.
                gap = gap || sawPage;
                continue;
            }

            // A file cut inside its last page leaves skipped bytes and no page after them, so
            // gapBeforeLastPage keeps its earlier value and the file counts as cut short, not
            // damaged.
            gapBeforeLastPage = gap;
            sawPage = true;
            lastPageEnds = ogg_page_eos (&page) != 0;

            // A page on which no packet ends carries a granule of -1 and leaves lastGranule as it
            // was.
            if (ogg_page_granulepos (&page) >= 0)
                lastGranule = ogg_page_granulepos (&page);
        }
    }

    ogg_sync_clear (&sync);

    // A stream ends with a page that says so; a file cut anywhere (at a page's edge or inside
    // one) has none. Whatever follows that page is not the stream's.
    if (gapBeforeLastPage)
        check.damage = "a page fails its checksum after " + secondsText (granuleBeforeGap, sampleRate)
                       + ", and what follows would be silent or out of place";
    else if (! lastPageEnds)
        check.cutShort = true;

    return check;
}
} // namespace Kestrin
