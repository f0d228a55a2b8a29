#pragma once

#include <juce_core/juce_core.h>

namespace Kestrin
{
// The header the framework's WAV writer gives float samples holds a plain 16-byte fmt chunk,
// which the format allows for integer samples alone. This stream keeps the header as the writer
// writes it and, when the writer is done, puts an 18-byte fmt chunk (with its empty extension)
// and a fact chunk in its place, in the room the writer leaves for an RF64 header:
// RIFF, WAVE, JUNK (52 bytes), fmt (16), data becomes RIFF, WAVE, JUNK (38), fmt (18), fact (4),
// data, and the samples stay where they are. Not the extensible header: sox warns of a missing
// extension on every extensible float file. An RF64 header is extensible already.
class FloatWavHeader final : public juce::OutputStream
{
public:
    explicit FloatWavHeader (std::unique_ptr<juce::OutputStream> streamToUse) : stream (std::move (streamToUse)) {}
    ~FloatWavHeader() override;

    // The stream it was given, for a writer that could not be made.
    std::unique_ptr<juce::OutputStream> giveBack();

    void flush() override { stream->flush(); }
    bool setPosition (juce::int64 position) override { return stream->setPosition (position); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool write (const void* data, size_t numBytes) override;

private:
    static constexpr int headerSize = 104;

    juce::MemoryBlock floatHeader() const;

    std::unique_ptr<juce::OutputStream> stream;
    juce::MemoryBlock written { headerSize, true };
};
} // namespace Kestrin
